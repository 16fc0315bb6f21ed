// The renderer: walks the Song Row by Row from a state's cursor and hands each run of frames in
// which no increment or amplitude changes to the mixer.
#include "synth/synth_internal.h"

namespace trv {

namespace {

constexpr int32_t noDecayDue = INT32_MAX;

// Steps until the first decay counter runs out; no slot's level changes before then.
int32_t StepsUntilDecay(const SynthState* state) {
    int32_t steps = noDecayDue;
    for (int32_t j = 0; j < slotCount; ++j) {
        int32_t counter = state->decayCounter[j];
        if (counter != 0 && counter < steps) {
            steps = counter;
        }
    }
    return steps;
}

// Runs steps decay steps at once; steps never exceeds StepsUntilDecay, so a counter can only
// run out at the last of them.
void RunDecay(SynthState* state, int32_t steps) {
    const Pattern* pattern = state->pattern;
    for (int32_t j = 0; j < slotCount; ++j) {
        if (state->decayCounter[j] == 0) {
            continue;
        }
        state->decayCounter[j] = static_cast<uint8_t>(state->decayCounter[j] - steps);
        if (state->decayCounter[j] != 0) {
            continue;
        }
        state->decayCounter[j] = pattern->decayPeriod[j];
        uint8_t level = static_cast<uint8_t>(state->slotLevel[j] + 2);
        state->slotLevel[j] = level == 0 ? lastLevel : level; // a decayed note stays at the last level
        state->slotAmplitude[j] = AmplitudeOf(state, state->slotLevel[j]);
    }
}

// Between decay steps nothing but the phases changes inside a Row, so whole runs of steps are
// mixed at once, maxFrames (at most mixChunkFrames) at most; the steps a chunk completes then
// decay together.
int32_t RenderRun(SynthState* state, int16_t* out, int32_t maxFrames) {
    const Pattern* pattern = state->pattern;
    int32_t stepFrames = StepFrames(pattern->tempo);
    int32_t rowSteps = state->row->duration * pattern->stepsPerTick;
    int32_t due = StepsUntilDecay(state);
    int32_t steps = rowSteps - state->rowStep < due ? rowSteps - state->rowStep : due;
    int32_t runFrames = steps * stepFrames - state->stepFrame;
    int32_t chunk = runFrames < maxFrames ? runFrames : maxFrames;
    MixFrames(state, chunk, out);
    int32_t played = state->stepFrame + chunk;
    int32_t completed = played / stepFrames;
    state->stepFrame = played - completed * stepFrames;
    if (completed != 0) {
        RunDecay(state, completed);
        state->rowStep += completed;
    }
    return chunk;
}

} // namespace

uint32_t RenderFrames(SynthState* state, int16_t* samples, uint32_t maxFrames) {
    uint32_t produced = 0;
    while (produced < maxFrames && state->pattern != nullptr) {
        uint32_t room = maxFrames - produced;
        int32_t limit = room < static_cast<uint32_t>(mixChunkFrames) ? static_cast<int32_t>(room)
                                                                     : mixChunkFrames;
        produced += static_cast<uint32_t>(RenderRun(state, samples + 2 * produced, limit));
        if (state->rowStep == state->row->duration * state->pattern->stepsPerTick) {
            ++state->row;
            EnterPlayingRow(state);
        }
    }
    state->frame += produced;
    return produced;
}

// The blocks of a whole chunk are rendered at once, since the mixer is faster over a chunk than
// over a block at a time, and then handed on one by one.
static_assert(mixChunkFrames % blockFrames == 0);

void RenderSong(SynthState* state, PostBlockFunction post, void* sink) {
    int16_t blocks[mixChunkFrames * channelCount];
    for (;;) {
        uint32_t frames = RenderFrames(state, blocks, mixChunkFrames);
        for (uint32_t at = 0; at < frames; at += blockFrames) {
            uint32_t left = frames - at;
            uint32_t blockLength = left < static_cast<uint32_t>(blockFrames) ? left : blockFrames;
            if (post(sink, blocks + channelCount * at,
                     static_cast<int32_t>(blockLength) * bytesPerFrame) != 0) {
                return;
            }
        }
        if (frames < static_cast<uint32_t>(mixChunkFrames)) {
            post(sink, blocks, 0);
            return;
        }
    }
}

} // namespace trv

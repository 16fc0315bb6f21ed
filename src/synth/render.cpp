// The renderer: walks the Song Row by Row, runs the sixteen table oscillators, mixes them into
// 16-bit stereo blocks of 576 frames for the posting function, and releases the Song at the end.
#include <cstring>

#include "platform/platform.h"
#include "synth/synth.h"

namespace {

constexpr int32_t noDecayDue = INT32_MAX;
constexpr uint8_t lastLevel = 254;

// The renderer's working record: its own block being filled and the wide mixing sums.
struct RenderContext {
    PlayState* state;
    PostBlockFunction post;
    void* sink;
    int32_t fillFrames;                  // frames already in renderBuffer
    int16_t renderBuffer[blockSamples];  // left sample of each frame first
    int64_t mixBuffer[blockSamples];     // the unshifted sums of the frames being mixed
};

void ResetSlots(SynthState* synth) {
    for (int32_t j = 0; j < slotCount; ++j) {
        synth->slotPhase[j] = 0;
        synth->slotAmplitude[j] = 0;
    }
}

void StartPattern(PlayState* state, const Pattern* pattern) {
    SynthState* synth = &state->synth;
    for (int32_t j = 0; j < slotCount; ++j) {
        synth->slotWave[j] = synth->waveTable[pattern->slotInstrument[j]];
        synth->decayCounter[j] = pattern->decayPeriod[j];
    }
}

int32_t AmplitudeOf(const SynthState* synth, uint8_t level) {
    return static_cast<int32_t>(static_cast<uint32_t>(synth->levelAmplitude[level]) /
                                static_cast<uint32_t>(synth->mixDivisor));
}

// Every slot takes the Row's pitch; an attack also restarts the phase one increment back, so
// the note's first sample reads entry 0, and sets the level and amplitude.
void StartRow(PlayState* state, const Row* row) {
    SynthState* synth = &state->synth;
    uint8_t* slotLevel = state->compile.voiceLevel;
    for (int32_t j = 0; j < slotCount; ++j) {
        synth->slotIncrement[j] = synth->pitchIncrement[row->pitch[j]];
        uint8_t attack = row->attack[j];
        if (attack != 0) {
            slotLevel[j] = attack;
            synth->slotAmplitude[j] = AmplitudeOf(synth, attack);
            synth->slotPhase[j] = 0u - synth->slotIncrement[j];
        }
    }
}

// Steps until the first decay counter runs out; no slot's level changes before then.
int32_t StepsUntilDecay(const SynthState* synth) {
    int32_t steps = noDecayDue;
    for (int32_t j = 0; j < slotCount; ++j) {
        int32_t counter = synth->decayCounter[j];
        if (counter != 0 && counter < steps) {
            steps = counter;
        }
    }
    return steps;
}

// Runs steps decay steps at once; steps never exceeds StepsUntilDecay, so a counter can only
// run out at the last of them.
void RunDecay(PlayState* state, const Pattern* pattern, int32_t steps) {
    SynthState* synth = &state->synth;
    uint8_t* slotLevel = state->compile.voiceLevel;
    for (int32_t j = 0; j < slotCount; ++j) {
        if (synth->decayCounter[j] == 0) {
            continue;
        }
        synth->decayCounter[j] = static_cast<uint8_t>(synth->decayCounter[j] - steps);
        if (synth->decayCounter[j] != 0) {
            continue;
        }
        synth->decayCounter[j] = pattern->decayPeriod[j];
        uint8_t level = static_cast<uint8_t>(slotLevel[j] + 2);
        slotLevel[j] = level == 0 ? lastLevel : level; // a decayed note stays at the last level
        synth->slotAmplitude[j] = AmplitudeOf(synth, slotLevel[j]);
    }
}

// One slot as the mixing loops read it. A table value (at most 32767 in magnitude) times an
// amplitude (at most 65535 / 3) fits 32 bits, the sum of several may not: products are
// formed widening into 64 bits, one multiplication on 32-bit machines too.
struct SlotView {
    uint32_t* phase;
    uint32_t increment;
    const int32_t* wave;
    int32_t amplitude;
};

int64_t Contribution(const SlotView& slot, uint32_t phase, int32_t phaseShift) {
    return static_cast<int64_t>(slot.wave[phase >> phaseShift]) * slot.amplitude;
}

// Adds one slot's samples to every second sum: the phase advances before it is read.
void MixOneSlot(int64_t* sums, int32_t frames, const SlotView& slot, int32_t phaseShift) {
    uint32_t p = *slot.phase;
    for (int32_t f = 0; f < frames; ++f) {
        p += slot.increment;
        sums[2 * f] += Contribution(slot, p, phaseShift);
    }
    *slot.phase = p;
}

// The same for four slots of one side at once, which touches each sum once for all four.
void MixFourSlots(int64_t* sums, int32_t frames, const SlotView* slots, int32_t phaseShift) {
    uint32_t p0 = *slots[0].phase;
    uint32_t p1 = *slots[1].phase;
    uint32_t p2 = *slots[2].phase;
    uint32_t p3 = *slots[3].phase;
    for (int32_t f = 0; f < frames; ++f) {
        p0 += slots[0].increment;
        p1 += slots[1].increment;
        p2 += slots[2].increment;
        p3 += slots[3].increment;
        sums[2 * f] += Contribution(slots[0], p0, phaseShift) +
                       Contribution(slots[1], p1, phaseShift) +
                       Contribution(slots[2], p2, phaseShift) +
                       Contribution(slots[3], p3, phaseShift);
    }
    *slots[0].phase = p0;
    *slots[1].phase = p1;
    *slots[2].phase = p2;
    *slots[3].phase = p3;
}

// Mixes the slots of one side (0 left, 1 right) into every second sum. A slot of amplitude 0
// adds nothing, so only its phase is advanced; the sums are exact in 64 bits, so the order in
// which slots are added does not matter.
void MixSide(SynthState* synth, int64_t* sums, int32_t frames, int32_t side,
             int32_t phaseShift) {
    SlotView sounding[slotCount / 2];
    int32_t count = 0;
    for (int32_t j = side; j < slotCount; j += 2) {
        if (synth->slotAmplitude[j] == 0) {
            synth->slotPhase[j] += synth->slotIncrement[j] * static_cast<uint32_t>(frames);
            continue;
        }
        sounding[count++] = {&synth->slotPhase[j], synth->slotIncrement[j], synth->slotWave[j],
                             synth->slotAmplitude[j]};
    }
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        MixFourSlots(sums, frames, sounding + k, phaseShift);
    }
    for (; k < count; ++k) {
        MixOneSlot(sums, frames, sounding[k], phaseShift);
    }
}

// A side's sum may exceed 32 bits when more slots than mixDivisor sound loud and in phase;
// the wide sum saturates there instead of wrapping round to the opposite sign.
int16_t ShiftAndSaturate(int64_t sum) {
    int64_t v = sum >> 16;
    if (v > INT16_MAX) {
        return INT16_MAX;
    }
    if (v < INT16_MIN) {
        return INT16_MIN;
    }
    return static_cast<int16_t>(v);
}

// Mixes frames (at most the room left in the block) into renderBuffer.
void MixChunk(RenderContext* context, int32_t frames) {
    SynthState* synth = &context->state->synth;
    int32_t phaseShift = context->state->compile.phaseShift;
    int64_t* sums = context->mixBuffer;
    std::memset(sums, 0, sizeof(int64_t) * 2 * static_cast<size_t>(frames));
    MixSide(synth, sums, frames, 0, phaseShift);
    MixSide(synth, sums + 1, frames, 1, phaseShift);
    int16_t* out = context->renderBuffer + 2 * context->fillFrames;
    for (int32_t s = 0; s < 2 * frames; ++s) {
        out[s] = ShiftAndSaturate(sums[s]);
    }
}

// Produces frames frames, posting every block that fills; false once the consumer has quit.
bool ProduceFrames(RenderContext* context, int32_t frames) {
    while (frames > 0) {
        int32_t room = blockFrames - context->fillFrames;
        int32_t chunk = frames < room ? frames : room;
        MixChunk(context, chunk);
        context->fillFrames += chunk;
        frames -= chunk;
        if (context->fillFrames == blockFrames) {
            if (context->post(context->sink, context->renderBuffer, blockBytes) != 0) {
                return false;
            }
            context->fillFrames = 0;
        }
    }
    return true;
}

// A Row lasts duration x stepsPerTick steps; between decay steps whole runs of steps are mixed
// at once, since nothing but decay changes a slot inside a Row.
bool RenderRow(RenderContext* context, const Pattern* pattern, const Row* row) {
    PlayState* state = context->state;
    StartRow(state, row);
    int32_t stepFrames = state->compile.stepTable[pattern->tempo];
    int32_t stepsLeft = row->duration * pattern->stepsPerTick;
    while (stepsLeft > 0) {
        int32_t due = StepsUntilDecay(&state->synth);
        int32_t steps = stepsLeft < due ? stepsLeft : due;
        if (!ProduceFrames(context, steps * stepFrames)) {
            return false;
        }
        RunDecay(state, pattern, steps);
        stepsLeft -= steps;
    }
    return true;
}

bool RenderPatterns(RenderContext* context) {
    for (const Pattern* pattern = context->state->compile.patterns.next; pattern != nullptr;
         pattern = pattern->next) {
        StartPattern(context->state, pattern);
        for (const Row* row = pattern->rows; row->duration != 0; ++row) {
            if (!RenderRow(context, pattern, row)) {
                return false;
            }
        }
    }
    return true;
}

// The short last block if any, then the empty block that ends the Song.
void FinishSong(RenderContext* context) {
    if (context->fillFrames != 0) {
        int32_t bytes = context->fillFrames * 4;
        if (context->post(context->sink, context->renderBuffer, bytes) != 0) {
            return;
        }
    }
    context->post(context->sink, context->renderBuffer, 0);
}

} // namespace

uint32_t RenderSong(PlayState* state, PostBlockFunction post, void* sink) {
    RenderContext context;
    context.state = state;
    context.post = post;
    context.sink = sink;
    context.fillFrames = 0;
    ResetSlots(&state->synth);
    if (RenderPatterns(&context)) {
        FinishSong(&context);
    }
    ReleaseAll(&state->compile.arena);
    FreeHeapBlock(state);
    return 0;
}

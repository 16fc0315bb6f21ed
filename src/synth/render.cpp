// The renderer: walks the Song Row by Row from a state's cursor, runs the sixteen table
// oscillators and mixes them into 16-bit stereo frames.
#include <cstring>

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

// One slot as the mixing loops read it.
struct SlotView {
    uint32_t* phase;
    uint32_t increment;
    const int32_t* wave;
    int32_t amplitude;
    int64_t largest; // the largest magnitude this slot can add: amplitude x table magnitude
};

// A side whose slots' amplitudes times their tables' magnitudes add up to no more than
// INT32_MAX cannot leave 32 bits, so its sums are formed in 32 bits, which is much cheaper on
// 32-bit machines. Otherwise they are formed in 64 bits and saturate later.

// Sum is int32_t or int64_t: the product is formed in that width.
template <typename Sum>
Sum Contribution(const SlotView& slot, uint32_t phase) {
    return static_cast<Sum>(slot.wave[phase >> phaseShift]) * slot.amplitude;
}

// Adds one slot's samples to every second sum: the phase advances before it is read.
template <typename Sum>
void MixOneSlot(Sum* sums, int32_t frames, const SlotView& slot) {
    uint32_t p = *slot.phase;
    for (int32_t f = 0; f < frames; ++f) {
        p += slot.increment;
        sums[2 * f] += Contribution<Sum>(slot, p);
    }
    *slot.phase = p;
}

// The same for four slots of one side at once, which touches each sum once for all four.
// Their part of the sum is formed in Part, narrower than Sum where it cannot leave 32 bits.
template <typename Sum, typename Part>
void MixFourSlots(Sum* sums, int32_t frames, const SlotView* slots) {
    uint32_t p0 = *slots[0].phase;
    uint32_t p1 = *slots[1].phase;
    uint32_t p2 = *slots[2].phase;
    uint32_t p3 = *slots[3].phase;
    for (int32_t f = 0; f < frames; ++f) {
        p0 += slots[0].increment;
        p1 += slots[1].increment;
        p2 += slots[2].increment;
        p3 += slots[3].increment;
        sums[2 * f] += static_cast<Sum>(Contribution<Part>(slots[0], p0) +
                                        Contribution<Part>(slots[1], p1) +
                                        Contribution<Part>(slots[2], p2) +
                                        Contribution<Part>(slots[3], p3));
    }
    *slots[0].phase = p0;
    *slots[1].phase = p1;
    *slots[2].phase = p2;
    *slots[3].phase = p3;
}

// The slots of one side (0 left, 1 right) that add something, with the largest magnitude
// their sum can reach. A slot of amplitude 0 adds nothing, so only its phase is advanced.
struct SideSlots {
    SlotView sounding[slotCount / 2];
    int32_t count;
    int64_t largestSum;
};

void GatherSide(SynthState* synth, SideSlots* side, int32_t frames, int32_t first) {
    side->count = 0;
    side->largestSum = 0;
    for (int32_t j = first; j < slotCount; j += 2) {
        if (synth->slotAmplitude[j] == 0) {
            synth->slotPhase[j] += synth->slotIncrement[j] * static_cast<uint32_t>(frames);
            continue;
        }
        int64_t largest =
            static_cast<int64_t>(synth->slotAmplitude[j]) * synth->slotMagnitude[j];
        side->sounding[side->count++] = {&synth->slotPhase[j], synth->slotIncrement[j],
                                         synth->slotWave[j], synth->slotAmplitude[j], largest};
        side->largestSum += largest;
    }
}

// Mixes one side into every second sum. The sums are exact, so the order in which slots are
// added does not matter.
template <typename Sum>
void MixSide(const SideSlots& side, Sum* sums, int32_t frames) {
    int32_t k = 0;
    for (; k + 4 <= side.count; k += 4) {
        const SlotView* four = side.sounding + k;
        if (four[0].largest + four[1].largest + four[2].largest + four[3].largest <= INT32_MAX) {
            MixFourSlots<Sum, int32_t>(sums, frames, four);
        } else {
            MixFourSlots<Sum, Sum>(sums, frames, four);
        }
    }
    for (; k < side.count; ++k) {
        MixOneSlot(sums, frames, side.sounding[k]);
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

// A narrow sum shifted right by 16 always fits 16 bits.
int16_t ShiftAndSaturate(int32_t sum) {
    return static_cast<int16_t>(sum >> 16);
}

template <typename Sum>
void MixBothSides(Sum* sums, const SideSlots* sides, int32_t frames, int16_t* out) {
    std::memset(sums, 0, sizeof(Sum) * 2 * static_cast<size_t>(frames));
    MixSide(sides[0], sums, frames);
    MixSide(sides[1], sums + 1, frames);
    for (int32_t s = 0; s < 2 * frames; ++s) {
        out[s] = ShiftAndSaturate(sums[s]);
    }
}

// Mixes frames (at most one block) into out; nothing but the phases changes.
void MixChunk(SynthState* state, int32_t frames, int16_t* out) {
    static_assert(blockFrames * 2 == blockSamples);
    SideSlots sides[2];
    GatherSide(state, &sides[0], frames, 0);
    GatherSide(state, &sides[1], frames, 1);
    if (sides[0].largestSum <= INT32_MAX && sides[1].largestSum <= INT32_MAX) {
        int32_t narrowSums[blockSamples]; // the sums, when they cannot leave 32 bits
        MixBothSides(narrowSums, sides, frames, out);
    } else {
        int64_t wideSums[blockSamples]; // the unshifted sums of the frames being mixed
        MixBothSides(wideSums, sides, frames, out);
    }
}

// Between decay steps nothing but the phases changes inside a Row, so whole runs of steps are
// mixed at once, a block at most; the steps a chunk completes then decay together.
int32_t RenderRun(SynthState* state, int16_t* out, int32_t maxFrames) {
    const Pattern* pattern = state->pattern;
    int32_t stepFrames = StepFrames(pattern->tempo);
    int32_t rowSteps = state->row->duration * pattern->stepsPerTick;
    int32_t due = StepsUntilDecay(state);
    int32_t steps = rowSteps - state->rowStep < due ? rowSteps - state->rowStep : due;
    int32_t runFrames = steps * stepFrames - state->stepFrame;
    int32_t chunk = runFrames < maxFrames ? runFrames : maxFrames;
    chunk = chunk < blockFrames ? chunk : blockFrames;
    MixChunk(state, chunk, out);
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
        int32_t limit = room < static_cast<uint32_t>(blockFrames) ? static_cast<int32_t>(room)
                                                                  : blockFrames;
        produced += static_cast<uint32_t>(RenderRun(state, samples + 2 * produced, limit));
        if (state->rowStep == state->row->duration * state->pattern->stepsPerTick) {
            ++state->row;
            EnterPlayingRow(state);
        }
    }
    return produced;
}

void RenderSong(SynthState* state, PostBlockFunction post, void* sink) {
    int16_t block[blockSamples];
    for (;;) {
        uint32_t frames = RenderFrames(state, block, blockFrames);
        if (frames < static_cast<uint32_t>(blockFrames)) {
            if (frames != 0 && post(sink, block, static_cast<int32_t>(frames) * bytesPerFrame) != 0) {
                return;
            }
            post(sink, block, 0);
            return;
        }
        if (post(sink, block, blockBytes) != 0) {
            return;
        }
    }
}

} // namespace trv

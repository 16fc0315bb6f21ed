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
    int32_t narrowMixBuffer[blockSamples]; // the same, when they cannot leave 32 bits
    int32_t waveMagnitude[instrumentCount];// largest magnitude in each Instrument's table
    int32_t slotMagnitude[slotCount];      // waveMagnitude of the table each slot plays
};

void ResetSlots(SynthState* synth) {
    for (int32_t j = 0; j < slotCount; ++j) {
        synth->slotPhase[j] = 0;
        synth->slotAmplitude[j] = 0;
    }
}

// The largest magnitude a table holds bounds what its slots can add to a sum.
void MeasureWaveTables(RenderContext* context) {
    const SynthState* synth = &context->state->synth;
    int32_t length = context->state->compile.waveLength;
    for (int32_t i = 0; i < instrumentCount; ++i) {
        int32_t largest = 0;
        for (int32_t n = 0; n < length; ++n) {
            int32_t value = synth->waveTable[i][n];
            int32_t magnitude = value < 0 ? -value : value;
            largest = magnitude > largest ? magnitude : largest;
        }
        context->waveMagnitude[i] = largest;
    }
}

void StartPattern(RenderContext* context, const Pattern* pattern) {
    SynthState* synth = &context->state->synth;
    for (int32_t j = 0; j < slotCount; ++j) {
        synth->slotWave[j] = synth->waveTable[pattern->slotInstrument[j]];
        synth->decayCounter[j] = pattern->decayPeriod[j];
        context->slotMagnitude[j] = context->waveMagnitude[pattern->slotInstrument[j]];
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
Sum Contribution(const SlotView& slot, uint32_t phase, int32_t phaseShift) {
    return static_cast<Sum>(slot.wave[phase >> phaseShift]) * slot.amplitude;
}

// Adds one slot's samples to every second sum: the phase advances before it is read.
template <typename Sum>
void MixOneSlot(Sum* sums, int32_t frames, const SlotView& slot, int32_t phaseShift) {
    uint32_t p = *slot.phase;
    for (int32_t f = 0; f < frames; ++f) {
        p += slot.increment;
        sums[2 * f] += Contribution<Sum>(slot, p, phaseShift);
    }
    *slot.phase = p;
}

// The same for four slots of one side at once, which touches each sum once for all four.
// Their part of the sum is formed in Part, narrower than Sum where it cannot leave 32 bits.
template <typename Sum, typename Part>
void MixFourSlots(Sum* sums, int32_t frames, const SlotView* slots, int32_t phaseShift) {
    uint32_t p0 = *slots[0].phase;
    uint32_t p1 = *slots[1].phase;
    uint32_t p2 = *slots[2].phase;
    uint32_t p3 = *slots[3].phase;
    for (int32_t f = 0; f < frames; ++f) {
        p0 += slots[0].increment;
        p1 += slots[1].increment;
        p2 += slots[2].increment;
        p3 += slots[3].increment;
        sums[2 * f] += static_cast<Sum>(Contribution<Part>(slots[0], p0, phaseShift) +
                                        Contribution<Part>(slots[1], p1, phaseShift) +
                                        Contribution<Part>(slots[2], p2, phaseShift) +
                                        Contribution<Part>(slots[3], p3, phaseShift));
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

void GatherSide(RenderContext* context, SideSlots* side, int32_t frames, int32_t first) {
    SynthState* synth = &context->state->synth;
    side->count = 0;
    side->largestSum = 0;
    for (int32_t j = first; j < slotCount; j += 2) {
        if (synth->slotAmplitude[j] == 0) {
            synth->slotPhase[j] += synth->slotIncrement[j] * static_cast<uint32_t>(frames);
            continue;
        }
        int64_t largest =
            static_cast<int64_t>(synth->slotAmplitude[j]) * context->slotMagnitude[j];
        side->sounding[side->count++] = {&synth->slotPhase[j], synth->slotIncrement[j],
                                         synth->slotWave[j], synth->slotAmplitude[j], largest};
        side->largestSum += largest;
    }
}

// Mixes one side into every second sum. The sums are exact, so the order in which slots are
// added does not matter.
template <typename Sum>
void MixSide(const SideSlots& side, Sum* sums, int32_t frames, int32_t phaseShift) {
    int32_t k = 0;
    for (; k + 4 <= side.count; k += 4) {
        const SlotView* four = side.sounding + k;
        if (four[0].largest + four[1].largest + four[2].largest + four[3].largest <= INT32_MAX) {
            MixFourSlots<Sum, int32_t>(sums, frames, four, phaseShift);
        } else {
            MixFourSlots<Sum, Sum>(sums, frames, four, phaseShift);
        }
    }
    for (; k < side.count; ++k) {
        MixOneSlot(sums, frames, side.sounding[k], phaseShift);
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
void MixBothSides(RenderContext* context, Sum* sums, const SideSlots* sides, int32_t frames) {
    int32_t phaseShift = context->state->compile.phaseShift;
    std::memset(sums, 0, sizeof(Sum) * 2 * static_cast<size_t>(frames));
    MixSide(sides[0], sums, frames, phaseShift);
    MixSide(sides[1], sums + 1, frames, phaseShift);
    int16_t* out = context->renderBuffer + 2 * context->fillFrames;
    for (int32_t s = 0; s < 2 * frames; ++s) {
        out[s] = ShiftAndSaturate(sums[s]);
    }
}

// Mixes frames (at most the room left in the block) into renderBuffer.
void MixChunk(RenderContext* context, int32_t frames) {
    SideSlots sides[2];
    GatherSide(context, &sides[0], frames, 0);
    GatherSide(context, &sides[1], frames, 1);
    if (sides[0].largestSum <= INT32_MAX && sides[1].largestSum <= INT32_MAX) {
        MixBothSides(context, context->narrowMixBuffer, sides, frames);
    } else {
        MixBothSides(context, context->mixBuffer, sides, frames);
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
        StartPattern(context, pattern);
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
    MeasureWaveTables(&context);
    ResetSlots(&state->synth);
    if (RenderPatterns(&context)) {
        FinishSong(&context);
    }
    ReleaseAll(&state->compile.arena);
    FreeHeapBlock(state);
    return 0;
}

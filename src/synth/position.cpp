// Placing a synthesis state at any frame of its Song without rendering the frames before it:
// a phase moves on by frames x increment, and a level changes only at decay steps, which are
// counted from the counters and the periods. Whole Rows are passed over in one move each, from
// where the state stands when the frame lies ahead, so that a reader moving forward through a
// Song pays only for the Rows it skips.
#include "synth/synth_internal.h"

namespace trv {

namespace {

// The level after decaySteps decay steps (at most a Row's steps, so nothing overflows): an
// even level climbs by 2 to the last level and stays there; an odd one never meets 0, so it
// climbs by 2 modulo 256 for ever.
uint8_t DecayedLevel(uint8_t level, uint32_t decaySteps) {
    uint32_t climbed = level + 2 * decaySteps;
    if (level % 2 == 0) {
        return static_cast<uint8_t>(climbed < lastLevel ? climbed : lastLevel);
    }
    return static_cast<uint8_t>(climbed);
}

// What playing frames more frames of the current Row, in which steps steps come to their end,
// does to the slots: the phases run on, and each slot's decay steps among those steps happen
// at once.
void PassInRow(SynthState* state, uint32_t frames, uint32_t steps) {
    const Pattern* pattern = state->pattern;
    for (int32_t j = 0; j < slotCount; ++j) {
        state->slotPhase[j] += state->slotIncrement[j] * frames;
        uint32_t counter = state->decayCounter[j];
        if (counter == 0) {
            continue; // a counter of 0 stays 0: the slot does not decay in this Pattern
        }
        if (steps < counter) {
            state->decayCounter[j] = static_cast<uint8_t>(counter - steps);
            continue;
        }
        // The counter runs out after counter steps, then after every period steps.
        uint32_t period = pattern->decayPeriod[j];
        uint32_t beyond = steps - counter;
        state->decayCounter[j] = static_cast<uint8_t>(period - beyond % period);
        state->slotLevel[j] = DecayedLevel(state->slotLevel[j], 1 + beyond / period);
        state->slotAmplitude[j] = AmplitudeOf(state, state->slotLevel[j]);
    }
}

// Moves the cursor frames frames on from where it stands, or to the end of the Song.
void PassFrames(SynthState* state, uint64_t frames) {
    uint64_t left = frames;
    while (state->pattern != nullptr) {
        uint32_t stepFrames = static_cast<uint32_t>(StepFrames(state->pattern->tempo));
        uint32_t rowSteps = state->row->duration * state->pattern->stepsPerTick;
        uint32_t stepsLeft = rowSteps - static_cast<uint32_t>(state->rowStep);
        uint32_t stepFrame = static_cast<uint32_t>(state->stepFrame);
        uint32_t rowLeft = stepsLeft * stepFrames - stepFrame; // frames to the end of the Row
        if (left < rowLeft) {
            uint32_t played = stepFrame + static_cast<uint32_t>(left);
            uint32_t steps = played / stepFrames;
            PassInRow(state, static_cast<uint32_t>(left), steps);
            state->rowStep += static_cast<int32_t>(steps);
            state->stepFrame = static_cast<int32_t>(played - steps * stepFrames);
            state->frame += left;
            return;
        }
        PassInRow(state, rowLeft, stepsLeft);
        state->rowStep = static_cast<int32_t>(rowSteps);
        state->stepFrame = 0;
        state->frame += rowLeft;
        left -= rowLeft;
        ++state->row;
        EnterPlayingRow(state);
    }
}

} // namespace

void PositionSynthState(SynthState* state, uint64_t frame) {
    if (frame < state->frame) {
        StartSynthState(state, state->song, state->tables);
    }
    PassFrames(state, frame - state->frame);
}

} // namespace trv

// The cursor's walk through a Song: the state at the Song's start, and entering Patterns and
// Rows, which the renderer and the positions share.
#include "synth/synth_internal.h"

namespace trv {

int32_t AmplitudeOf(const SynthState* state, uint8_t level) {
    const SynthTables* tables = state->tables;
    return static_cast<int32_t>(static_cast<uint32_t>(tables->levelAmplitude[level]) /
                                static_cast<uint32_t>(tables->mixDivisor));
}

namespace {

void StartPattern(SynthState* state) {
    const Pattern* pattern = state->pattern;
    const SynthTables* tables = state->tables;
    for (int32_t j = 0; j < slotCount; ++j) {
        state->slotWave[j] = tables->waveTable[pattern->slotInstrument[j]];
        state->decayCounter[j] = pattern->decayPeriod[j];
        state->slotMagnitude[j] = tables->waveMagnitude[pattern->slotInstrument[j]];
    }
}

// Every slot takes the Row's pitch; an attack also restarts the phase one increment back, so
// the note's first sample reads entry 0, and sets the level and amplitude.
void StartRow(SynthState* state) {
    const Row* row = state->row;
    const uint32_t* pitchIncrement = state->tables->pitchIncrement;
    for (int32_t j = 0; j < slotCount; ++j) {
        state->slotIncrement[j] = pitchIncrement[row->pitch[j]];
        uint8_t attack = row->attack[j];
        if (attack != 0) {
            state->slotLevel[j] = attack;
            state->slotAmplitude[j] = AmplitudeOf(state, attack);
            state->slotPhase[j] = 0u - state->slotIncrement[j];
        }
    }
    state->rowStep = 0;
    state->stepFrame = 0;
}

} // namespace

// Moves the cursor from a Pattern's terminator on to the next Row that plays, entering the
// Patterns on the way; the Song has ended when none is left.
void EnterPlayingRow(SynthState* state) {
    while (state->row->duration == 0) {
        state->pattern = state->pattern->next;
        if (state->pattern == nullptr) {
            state->row = nullptr;
            return;
        }
        StartPattern(state);
        state->row = state->pattern->rows;
    }
    StartRow(state);
}

void StartSynthState(SynthState* state, const Song* song, const SynthTables* tables) {
    state->song = song;
    state->tables = tables;
    state->frame = 0;
    for (int32_t j = 0; j < slotCount; ++j) {
        state->slotPhase[j] = 0;
        state->slotIncrement[j] = 0;
        state->slotAmplitude[j] = 0;
        state->slotLevel[j] = song->startLevel[j];
    }
    state->pattern = song->patterns;
    state->row = nullptr;
    state->rowStep = 0;
    state->stepFrame = 0;
    state->mixBackward = false;
    if (state->pattern != nullptr) {
        StartPattern(state);
        state->row = state->pattern->rows;
        EnterPlayingRow(state);
    }
}

} // namespace trv

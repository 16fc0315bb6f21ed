// The table-building pass before playback: the mixing divisor, the wave tables and their
// magnitudes, the pitch increments and the level amplitudes, all the renderer needs to stay
// integer.
#include <cmath>

#include "synth/synth_internal.h"

namespace trv {

namespace {

// Indexed by the number of slots used on the busier side (a side has at most eight).
constexpr int32_t mixDivisorTable[9] = {3, 3, 3, 3, 4, 4, 5, 5, 6};

constexpr bool NoDivisorBelowSmallest() {
    for (int32_t divisor : mixDivisorTable) {
        if (divisor < smallestMixDivisor) {
            return false;
        }
    }
    return true;
}
static_assert(NoDivisorBelowSmallest(), "the mixer relies on amplitudes of 16 bits");

constexpr int32_t semitoneFirst = 1;
constexpr int32_t semitoneLast = 72;
constexpr int32_t percussionFirst = 73;
constexpr int32_t percussionCount = 16;
constexpr double lowestA = 27.5;           // A0; pitch p lies p + 2 semitones above it
constexpr double twelfth = 0.08333333333333333; // the double nearest to 1/12
constexpr double phaseCycle = 4294967296.0; // 2^32: one pass through a wave table
constexpr double levelFactor = 0.95787;   // one decay step, about -0.373 dB

// A slot counts as used when any Row of any Pattern starts a note on it.
int32_t CountUsedOnBusierSide(const Song* song) {
    uint8_t used[slotCount] = {};
    for (const Pattern* pattern = song->patterns; pattern != nullptr;
         pattern = pattern->next) {
        for (const Row* row = pattern->rows; row->duration != 0; ++row) {
            for (int32_t j = 0; j < slotCount; ++j) {
                used[j] |= row->attack[j];
            }
        }
    }
    int32_t sideUsed[2] = {0, 0};
    for (int32_t j = 0; j < slotCount; ++j) {
        sideUsed[j & 1] += used[j] != 0 ? 1 : 0;
    }
    return sideUsed[0] > sideUsed[1] ? sideUsed[0] : sideUsed[1];
}

void BuildSemitoneIncrements(uint32_t* increments) {
    double sampleRate = static_cast<double>(rateMultiple * baseRate);
    for (int32_t p = semitoneFirst; p <= semitoneLast; ++p) {
        double f = std::exp(std::log(lowestA) + (p + 2) * std::log(2.0) * twelfth);
        increments[p] = static_cast<uint32_t>(f * phaseCycle / sampleRate + 0.5);
    }
}

// Each percussion rate is one and a half times the one below it, rounded down.
void BuildPercussionIncrements(uint32_t* increments) {
    uint32_t v = static_cast<uint32_t>(48 / rateMultiple) << 16;
    for (int32_t n = 0; n < percussionCount; ++n) {
        increments[percussionFirst + n] = v;
        v += v >> 1;
    }
}

// Every amplitude appears twice, so one decay step (+2 on the index) is one factor.
void BuildLevelAmplitudes(int32_t* amplitudes) {
    double a = loudestAmplitude;
    for (int32_t h = 0; h < levelCount / 2; ++h) {
        amplitudes[2 * h] = static_cast<int32_t>(a);
        amplitudes[2 * h + 1] = static_cast<int32_t>(a);
        a = a * levelFactor;
    }
}

} // namespace

const SynthTables* BuildSynthTables(BlockArena* arena, const Song* song) {
    SynthTables* tables = static_cast<SynthTables*>(Allocate(arena, sizeof(SynthTables), false));
    tables->mixDivisor = mixDivisorTable[CountUsedOnBusierSide(song)];
    BuildWaveTables(arena, song, tables);
    BuildSemitoneIncrements(tables->pitchIncrement);
    BuildPercussionIncrements(tables->pitchIncrement);
    tables->pitchIncrement[0] = 0;
    BuildLevelAmplitudes(tables->levelAmplitude);
    return tables;
}

} // namespace trv

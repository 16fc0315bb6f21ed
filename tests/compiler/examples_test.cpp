// Compiles the bundled example scores and the small scores quoted in the score writers' guide,
// and checks their lengths and pitches against what the guide's rules give when worked by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "arrangement/song.h"
#include "common/temporary_scores.h"
#include "plugin/score_load.h"
#include "compiler/compiler.h"
#include "platform/platform.h"

using namespace trv;

namespace {

// A length in bytes is ticks x stepsPerTick x stepTable[tempo] x 4, summed over the Patterns,
// where tempo = (the value of =hh) div 2 and stepTable[t] = floor(t x 860 / 256). The values
// the cases use:
//   =C0 (the start): t 96,  96 x 860 = 82,560, / 256 = 322.5  -> 322
//   =A0:             t 80,  80 x 860 = 68,800, / 256 = 268.75 -> 268
//   =88:             t 68,  68 x 860 = 58,480, / 256 = 228.4  -> 228
//   =90:             t 72,  72 x 860 = 61,920, / 256 = 241.9  -> 241
//   =B0:             t 88,  88 x 860 = 75,680, / 256 = 295.6  -> 295
//   =78:             t 60,  60 x 860 = 51,600, / 256 = 201.6  -> 201
//   =D0:             t 104, 104 x 860 = 89,440, / 256 = 349.4 -> 349
// A 4/4 bar is 192 ticks; every example keeps the starting 2 steps per tick (NQ).
struct ExampleCase {
    const char* file;
    uint64_t expectedBytes;
};

constexpr ExampleCase exampleCases[] = {
    // One Pattern of 8 bars (1536 ticks) at =88: 1536 x 2 x 228 x 4 = 2,801,664.
    {"melody.trv", 1536ull * 2 * 228 * 4},
    // One Pattern of 4 bars (768 ticks) at =A0: 768 x 2 x 268 x 4 = 1,646,592.
    {"two-voices.trv", 768ull * 2 * 268 * 4},
    // "K1# M" adds nothing; 4 bars played twice by ( )1 and a closing bar: 9 x 192 = 1728
    // ticks at =A0: 1728 x 2 x 268 x 4 = 3,704,832.
    {"chorale.trv", 1728ull * 2 * 268 * 4},
    // The empty first Pattern adds nothing; then A (P01), B (P02), A (R01) and C (P03) of 2 bars
    // (384 ticks) each at =90, and A (R01) once more at =B0:
    // 384 x 2 x (4 x 241 + 295) x 4 = 768 x 1259 x 4 = 3,867,648.
    {"rondo.trv", 384ull * 2 * (4 * 241 + 295) * 4},
    // 4 bars played twice by ( )1 and a closing bar: 9 x 192 = 1728 ticks at =78:
    // 1728 x 2 x 201 x 4 = 2,778,624.
    {"groove.trv", 1728ull * 2 * 201 * 4},
    // Three Patterns: 2 bars at =C0, 2 bars at =A0, 3 bars at =D0 (each "K... M" empty):
    // (384 x 322 + 384 x 268 + 576 x 349) x 2 x 4 = (123,648 + 102,912 + 201,024) x 8 = 3,420,672.
    {"journey.trv", (384ull * 322 + 384ull * 268 + 576ull * 349) * 2 * 4},
};

// Compiles a file for its length only, as the player's file information does, and checks that
// such a load leaves nothing in the arena.
uint64_t CompileForLength(const std::string& path) {
    LoadedScore score;
    uint64_t length = LoadScore(&score, path.c_str(), false);
    EXPECT_EQ(score.arena.first, nullptr) << "a length-only load keeps blocks";
    return length;
}

std::string ExamplePath(const char* file) {
    return std::string(TRV_SOURCE_DIR) + "/examples/" + file;
}

TEST(ExampleScores, EachCompilesToItsHandComputedLength) {
    for (const ExampleCase& c : exampleCases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(CompileForLength(ExamplePath(c.file)), c.expectedBytes);
    }
}

TEST(ExampleScores, EveryBundledScoreHasAHandComputedLength) {
    std::set<std::string> covered;
    for (const ExampleCase& c : exampleCases) {
        covered.insert(c.file);
    }
    int32_t scores = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ExamplePath(""))) {
        if (entry.path().extension() == ".trv") {
            ++scores;
            EXPECT_TRUE(covered.count(entry.path().filename().string()) == 1)
                << entry.path().filename() << " is not in exampleCases";
        }
    }
    EXPECT_EQ(scores, static_cast<int32_t>(std::size(exampleCases)));
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The guide walks through examples/two-voices.trv line by line; the score it prints must be
// the file that this suite compiles.
TEST(ExampleScores, GuidePrintsTheWorkedExampleAsBundled) {
    std::string guide = ReadWholeFile(std::string(TRV_SOURCE_DIR) + "/docs/score-language.md");
    std::string score = ReadWholeFile(ExamplePath("two-voices.trv"));
    ASSERT_FALSE(score.empty());
    EXPECT_NE(guide.find("```\n" + score + "```\n"), std::string::npos);
}

// Scores quoted in the guide, with the length the guide's rules give them at the starting
// tempo (322 samples a step) and 2 steps per tick unless the score says otherwise; 0 for a
// score the guide lists as a mistake.
struct GuideCase {
    const char* name;
    const char* score;
    uint64_t expectedBytes;
};

constexpr uint64_t tickBytes = 2 * 322 * 4; // one tick at the start: 2 steps of 322 samples

constexpr GuideCase guideCases[] = {
    {"scale of eight quarters", "/ A scale\nQ 0 1 2 3 4 5 6 7 M\n", 384 * tickBytes},
    {"dotted quarter, eighth, two quarters", "Q. 4 I 5 Q 6 4", (72 + 24 + 48 + 48) * tickBytes},
    {"three triplet eighths and a quarter", "I: 0 1 2 Q 3", (3 * 16 + 48) * tickBytes},
    {"triplet then dot counts from the plain value", "Q:. 1", 56 * tickBytes},
    {"longest length", "W:. 1", 224 * tickBytes},
    {"notes before any duration last one tick", "1 2 3", 3 * tickBytes},
    {"repeat plays its body n + 1 times", "( Q 1 M )3", 4 * 48 * tickBytes},
    {"a bar lasts as long as its longest voice", "V0 Q 1 V3 H 1 M", 96 * tickBytes},
    {"marks keep the total length", "I 0, 2; 4\" 7'", 4 * 24 * tickBytes},
    {"an empty bar line adds no time", "K1# M Q 1", 48 * tickBytes},
    {"text against M is ignored", "Q 1 M12a Q 2", 96 * tickBytes},
    {"tempo holds for the whole Pattern", "Q 1 M Q 2 =A0", 96ull * 2 * 268 * 4},
    {"NI doubles every duration", "NI Q 1", 48ull * 4 * 322 * 4},
    {"NH halves every duration", "NH Q 1", 48ull * 1 * 322 * 4},
    {"R replays the Pattern it closes", "P05 Q 1 M R05", 2 * 48 * tickBytes},
    {"R plays with its own tempo", "P01 Q 1 M R01 =A0", 48 * tickBytes + 48ull * 2 * 268 * 4},
    {"ZZ ends at a space", "ZZRLR Q 1", 48 * tickBytes},
    {"an accented letter ends a comment", "/ caf\xc3\xa9 Q 1", 48 * tickBytes},
    {"lower case letters are the same", "q 1 v3 h 2", 96 * tickBytes},
    {"comments only", "/ nothing to play\n", 0},
    {"space after V", "V 3 Q 1", 0},
    {"dotted whole note", "W. 1", 0},
    {"triplet whole with two dots", "W:.. 1", 0},
    {"third accidental", "Q 1###", 0},
    {"space before an accidental", "Q 1 #", 0},
    {"accidental after a rest", "Q $#", 0},
    {"colon after a dot", "Q.: 1", 0},
    {"mark without a note", "S\"", 0},
    {"mark after a bar line", "Q 1 M ,", 0},
    {"minus G", "Q -G", 0},
    {"plain G in downward mode", "Q @ G", 0},
    {"plain G in percussion mode", "Q _ G", 0},
    {"key with eight sharps", "K8# Q 1", 0},
    {"key without a sign", "K1 Q 1", 0},
    {"tempo 01", "=01 Q 1", 0},
    {"steps per tick X", "NX Q 1", 0},
    {"J without R, S or T", "JAX Q 1", 0},
    {"Instrument letter Q", "Q 1 YQ", 0},
    {"preset map A", "ZA Q 1", 0},
    {"ninth L in ZZ", "ZZLLLLLLLLL Q 1", 0},
    {"comment written against M", "Q 1 M/ bar 4", 0},
    {"P followed by one digit", "Q 1 P1 Q 2", 0},
    {"P followed by a letter that is not hex", "Q 1 PM Q 2", 0},
    {"a Pattern name given twice", "P01 Q 1 M P01 Q 2", 0},
    {"R of an unknown name", "Q 1 R01", 0},
    {"R of name 00", "Q 1 R00", 0},
    {"V at the end", "Q 1 V", 0},
    {"repeat without its digit at the end", "( Q 1 )", 0},
};

TEST(GuideScores, CompileToTheLengthsTheGuideGives) {
    for (const GuideCase& c : guideCases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteTemporaryScore(c.score);
        EXPECT_EQ(CompileForLength(path), c.expectedBytes) << c.score;
        std::remove(path.c_str());
    }
}

// The pitch index of a note: C1 is 1 and each semitone adds 1, so C4 (middle C) is 37.
constexpr uint8_t Pitch(int32_t octave, int32_t semitone) {
    return static_cast<uint8_t>(1 + 12 * (octave - 1) + semitone);
}
constexpr int32_t C = 0, D = 2, E = 4, F = 5, G = 7, A = 9, B = 11;
constexpr uint8_t sharp = 1;

// Pitch claims of the guide: the pitches with which new notes start on one slot, in time
// order (a rest that ends a sounding note starts "pitch" 0). Voice 1 plays in slot 2 and
// voice 3 in slot 1 under the starting pan map.
struct PitchCase {
    const char* name;
    const char* score;
    uint8_t slot;
    std::vector<uint8_t> attacks;
};

const PitchCase pitchCases[] = {
    {"degrees upward from middle C", "Q 0 1 2 3 4 5 6 7 8 9 A B C D E F G", 2,
     {Pitch(4, C), Pitch(4, D), Pitch(4, E), Pitch(4, F), Pitch(4, G), Pitch(4, A), Pitch(4, B),
      Pitch(5, C), Pitch(5, D), Pitch(5, E), Pitch(5, F), Pitch(5, G), Pitch(5, A), Pitch(5, B),
      Pitch(6, C), Pitch(6, D), Pitch(6, E)}},
    {"degrees downward with minus", "Q -1 -2 -3 -4 -5 -6 -7 -8 -9 -A -B -C -D -E -F", 2,
     {Pitch(3, B), Pitch(3, A), Pitch(3, G), Pitch(3, F), Pitch(3, E), Pitch(3, D), Pitch(3, C),
      Pitch(2, B), Pitch(2, A), Pitch(2, G), Pitch(2, F), Pitch(2, E), Pitch(2, D), Pitch(2, C),
      Pitch(1, B)}},
    {"downward mode, then plain again", "Q @ 1 2 3 * 4", 2,
     {Pitch(3, B), Pitch(3, A), Pitch(3, G), Pitch(4, G)}},
    {"zero is middle C in downward mode", "Q @ 0", 2, {Pitch(4, C)}},
    {"U7 sounds an octave lower", "U7 Q 0 4", 2, {Pitch(3, C), Pitch(3, G)}},
    {"U+4 counts from G", "U+4 Q 0", 2, {Pitch(4, G)}},
    {"a degree above B6 folds into the top octave", "U+F Q G", 2, {Pitch(6, F)}},
    {"transposition covers the whole bar", "Q 0 2 4 >2 M", 2,
     {Pitch(4, D), Pitch(4, F + sharp), Pitch(4, A)}},
    {"written sharp and natural", "Q 3# 4 3% 4", 2,
     {Pitch(4, F + sharp), Pitch(4, G), Pitch(4, F), Pitch(4, G)}},
    {"an accidental holds for its letter in every octave until the bar line", "Q 3# A M A", 2,
     {Pitch(4, F + sharp), Pitch(5, F + sharp), Pitch(5, F)}},
    {"a key signature waits for the next bar line", "K1# Q 3 M 3 A", 2,
     {Pitch(4, F), Pitch(4, F + sharp), Pitch(5, F + sharp)}},
    {"a natural under a key holds to the bar line", "K1# M Q 3 3% 4 3", 2,
     {Pitch(4, F + sharp), Pitch(4, F), Pitch(4, G), Pitch(4, F)}},
    {"voices share the accidental memory", "V0 Q 3# V3 Q $ 3", 1, {Pitch(4, F + sharp)}},
    {"O1 gives each voice its own memory", "O1 V0 Q 3# V3 Q $ 3", 1, {Pitch(4, F)}},
    {"a later voice at the same moment sees the accidental", "V1 Q 3# V3 Q 3", 1,
     {Pitch(4, F + sharp)}},
    {"an earlier voice at the same moment does not", "V3 Q 3# V1 Q 3", 2, {Pitch(4, F)}},
    {"O2 keeps the memory over one bar line", "O2 Q 3# M 4 3 M 4 3", 2,
     {Pitch(4, F + sharp), Pitch(4, G), Pitch(4, F + sharp), Pitch(4, G), Pitch(4, F)}},
    {"percussion sounds", "_ Q 0 5 F", 2, {73, 78, 88}},
    {"the same pitch twice is one note", "Q 4 4", 2, {Pitch(4, G)}},
    {"a cut between repeated notes strikes again", "Q 4' 4", 2, {Pitch(4, G), 0, Pitch(4, G)}},
    {"Z4 puts voice 1 on slot 1", "Z4 V1 Q 0", 1, {Pitch(4, C)}},
    {"ZZRLR puts voice 0 on slot 1", "ZZRLR V0 Q 0", 1, {Pitch(4, C)}},
    {"ZZRLR puts voice 1 on slot 0", "ZZRLR V1 Q 0", 0, {Pitch(4, C)}},
    {"ZZRLR gives voice 3 the lowest free slot", "ZZRLR V3 Q 0", 2, {Pitch(4, C)}},
};

std::vector<uint8_t> AttacksOnSlot(const Pattern* patterns, uint8_t slot) {
    std::vector<uint8_t> attacks;
    for (const Pattern* pattern = patterns; pattern != nullptr; pattern = pattern->next) {
        for (const Row* row = pattern->rows; row->duration != 0; ++row) {
            if (row->attack[slot] != 0) {
                attacks.push_back(row->pitch[slot]);
            }
        }
    }
    return attacks;
}

TEST(GuideScores, SoundThePitchesTheGuideGives) {
    for (const PitchCase& c : pitchCases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteTemporaryScore(c.score);
        LoadedScore score;
        ASSERT_NE(LoadScore(&score, path.c_str(), true), 0u) << c.score;
        EXPECT_EQ(AttacksOnSlot(score.song->patterns, c.slot), c.attacks) << c.score;
        ReleaseScore(&score);
        std::remove(path.c_str());
    }
}

} // namespace

// Whole scores compiled through the command loop: the Song dumped as text against
// hand-written expectations, compile errors of P and R, and lengths beyond 32 bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context_fixture.h"
#include "compiler/compiler.h"

using namespace trv;

namespace {

// What remains of one compile once its ScoreState is gone. length is the compiler's return value,
// where 0 stands for failure, and ok is derived from it; song stays empty unless ok holds.
struct Compiled {
    bool ok;
    uint64_t length;
    std::string song;
};

Compiled CompileText(const std::string& text) {
    ScoreState score = MakeScoreState();
    Compiled result{false, 0, ""};
    result.length = CompileInMemory(score.context, text);
    result.ok = result.length != 0;
    if (result.ok) {
        // DumpSong walks the Patterns of the context, so it has to run before FreeScoreState. Its
        // result is a string of its own that outlives the state.
        result.song = DumpSong(score.context);
    }
    FreeScoreState(&score);
    return result;
}

struct SongCase {
    const char* name;
    const char* score;
    uint64_t length;
    const char* song;
};

// At tempo=96 and steps=2 a tick comes to 2,576 bytes: a Row of 48 ticks is 123,648, and the two
// Rows of Q11M are 247,296. =60 is hex for 96 and dumps as tempo=48, where the same Row takes
// half, 61,824. An attack of 0 carries on the note of the Row before; 0/2 is a voice that falls
// silent.
const SongCase scoreCases[] = {
    {"two equal quarter notes of voice 1 sound as one", "Q11M", 247296,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "  48 s2=39/2\n"
     "  48 s2=39/0\n"},
    {"a held note against two eighths", "V0Q1V1I23M", 123648,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "  24 s0=39/2 s2=41/2\n"
     "  24 s0=39/0 s2=42/2\n"},
    {"P and a space: 01 are notes", "P 01", 5152,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "  1 s2=37/2\n"
     "  1 s2=39/2\n"},
    {"R plays the named Pattern's Rows, not its own notes", "Q1P01 2R01 3", 370944,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "  48 s2=39/2\n"
     "pattern id=01 ref=00 tempo=96 steps=2\n"
     "  48 s2=41/2\n"
     "pattern id=01 ref=01 tempo=96 steps=2\n"
     "  48 s2=41/2\n"},
    {"R names the Pattern it closes", "P05 Q1M R05 =60", 123648 + 61824,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "pattern id=05 ref=00 tempo=96 steps=2\n"
     "  48 s2=39/2\n"
     "pattern id=05 ref=05 tempo=48 steps=2\n"
     "  48 s2=39/2\n"},
    {"a sharp lasts to the bar line", "I1#1M 1", 185472,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "  24 s2=40/2\n"
     "  24 s2=40/0\n"
     "  24 s2=39/2\n"},
    {"O2 keeps the sharp over one bar line only", "O2I1#M 1M 1", 185472,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "  24 s2=40/2\n"
     "  24 s2=40/0\n"
     "  24 s2=39/2\n"},
    {"a tempo in the last bar sets the whole Pattern", "Q1M 1=60", 123648,
     "pattern id=00 ref=00 tempo=48 steps=2\n"
     "  48 s2=39/2\n"
     "  48 s2=39/0\n"},
    {"bar numbers are skipped", "Q1M12 2M13", 247296,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "  48 s2=39/2\n"
     "  48 s2=41/2\n"},
    {"voice 1 again after a bar line", "V3Q2M 2", 247296,
     "pattern id=00 ref=00 tempo=96 steps=2\n"
     "  48 s1=41/2\n"
     "  48 s1=0/2 s2=41/2\n"},
};

TEST(CompiledSongTest, ScoresCompileToTheExpectedSong) {
    for (const SongCase& test : scoreCases) {
        SCOPED_TRACE(test.name);
        Compiled compiled = CompileText(test.score);
        // Ends the whole test at the first score that fails to compile, since its length and dump
        // would tell nothing more.
        ASSERT_TRUE(compiled.ok);
        EXPECT_EQ(compiled.length, test.length);
        EXPECT_EQ(compiled.song, test.song);
    }
}

TEST(CompiledSongTest, LoadScoreReportsLengthsInSixtyFourBits) {
    struct Case {
        const char* name;
        std::string score;
        // The last case expects 5,234,688,000 bytes, which would come back as 939,720,704 if any
        // step kept the length in 32 bits.
        uint64_t length;
    };
    // A whole note at =FE under NT: 192 x 16 x 426 frames, 5,234,688 bytes.
    const Case cases[] = {
        {"the two-quarter example", "Q11M", 247296},
        {"a score without notes fails", "P M ", 0},
        {"1000 slow whole notes pass 2^32 bytes", "=FENTW" + std::string(1000, '1'), 5234688000u},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string path = WriteTemporaryScore(test.score);
        LoadedScore score;
        EXPECT_EQ(LoadScore(&score, path.c_str(), false), test.length);
        // The arena is expected to hold no block after the load, for the score that fails with 0
        // as well as for those that load.
        EXPECT_EQ(score.arena.first, nullptr);
        std::remove(path.c_str());
    }
}

} // namespace

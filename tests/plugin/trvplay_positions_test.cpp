// trvplay render's positions in the forms a composer thinks in: clock times, units and bars as
// written, each against the frames of the uninterrupted render. A bar's frames are measured
// as the length of the score written up to it, so that no figure here comes from the code
// that places bars.
#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

// Runs the player on small scores and compares its raw standard output, byte for byte, with a
// slice of one direct render of the same score. Milliseconds and score prefixes are first turned
// into frame numbers, and the first test multiplies these by the frame size to find the slice. The
// second test needs no PCM: it checks the exit status and a part of the message for positions that
// are malformed, contradictory or past the end.
constexpr uint64_t bytesPerFrame = 4;

// Frames of the Song the text compiles to, rendered directly.
uint64_t FramesOf(const std::string& text) {
    return RenderDirectly(WriteTemporaryScore(text)).pcm.size() / bytesPerFrame;
}

// The frame where the player lands after a seek to ms.
uint64_t FrameAt(uint64_t ms) {
    // 44100 frames a second is 441 per 10 ms; multiplying first keeps the fraction until the
    // division rounds down, so 2125 ms gives 93712 frames, not 93712.5.
    return ms * 441 / 10;
}

// The last millisecond at or before the frame, where the plug-in's seek puts a bar's start.
uint64_t FrameOfBarThroughPlugin(uint64_t frame) {
    // Going through whole milliseconds can land up to 44 frames early: frame 100 becomes 2 ms,
    // which is frame 88.
    return FrameAt(frame * 10 / 441);
}

TEST(PlayerPositions, TimeFormsAndBarsCutTheSongAtTheirFrames) {
    // The pieces are joined without a separator, so each later one brings its own leading space.
    // The third is a repeated bar, and the last has no closing M.
    const std::string bars[] = {"Q0 1 2 3 M", " P =60 4 5 6 7 M", " ( 2 3 M )1", " 0 1"};
    std::string text;
    for (const std::string& bar : bars) {
        text += bar;
    }
    std::string score = WriteTemporaryScore(text + "\n", "positions.trv");
    std::vector<uint8_t> pcm = RenderDirectly(score).pcm;
    uint64_t songFrames = pcm.size() / bytesPerFrame;
    uint64_t bar2 = FramesOf(bars[0]);
    uint64_t bar3 = FramesOf(bars[0] + bars[1]);
    // The repeat is written out by hand here, since a prefix cut inside the parentheses would
    // leave them open. One "2 3" ends the first pass of bar 3; two of them end the repeat, where
    // bar 4 starts.
    uint64_t bar3End = FramesOf(bars[0] + bars[1] + " 2 3");
    uint64_t bar4 = FramesOf(bars[0] + bars[1] + " 2 3 2 3");
    ASSERT_LT(bar4, songFrames);
    struct Case {
        const char* what;
        std::string options;
        uint64_t from; // frames
        uint64_t to;
    };
    // A length is added to its start: 1500 ms and 1.25 s end at 2750 ms. After a bar it is added
    // to the bar's exact frame, so 0.5 s is bar3 + 22050. Only the --playback row expects the
    // start rounded to a millisecond.
    const Case cases[] = {
        {"plain milliseconds keep their meaning", "--from 1500 --to 2500", FrameAt(1500),
         FrameAt(2500)},
        {"plain seconds for -t", "--from 1500 -t 1.25", FrameAt(1500), FrameAt(2750)},
        {"M:SS", "--from 0:01 --to 0:03", FrameAt(1000), FrameAt(3000)},
        {"M:SS.mmm", "--from=0:01.5 --to=0:02.125", FrameAt(1500), FrameAt(2125)},
        {"H:MM:SS.mmm", "--to 0:00:02.250", 0, FrameAt(2250)},
        {"ms", "--from 750ms -t 1200ms", FrameAt(750), FrameAt(1950)},
        {"s with decimals", "--from 0.75s --to 2s", FrameAt(750), FrameAt(2000)},
        {"a clock for -t", "-t 0:02", 0, FrameAt(2000)},
        {"from a bar, at its frame", "--from-bar 2", bar2, songFrames},
        {"from a bar through the plug-in's seek", "--from-bar 2 --playback",
         FrameOfBarThroughPlugin(bar2), songFrames},
        {"to a bar", "--to-bar 1", 0, bar2},
        {"one bar across a tempo change", "--from-bar 2 --to-bar 2", bar2, bar3},
        {"a repeated bar as written, first played", "--from-bar 3 --to-bar 3", bar3, bar3End},
        {"the last bar without M ends with the Song", "--from-bar 4 --to-bar 4", bar4,
         songFrames},
        {"-t from a bar", "--from-bar 3 -t 0.5", bar3, bar3 + FrameAt(500)},
        {"a bar and a time", "--from-bar 2 --to 0:03", bar2, FrameAt(3000)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.what) + ": " + test.options);
        // Both bounds must hold before the slice is cut: the difference below is unsigned and
        // would wrap, and substr throws when the start lies past the end.
        ASSERT_LE(test.from, test.to);
        ASSERT_LE(test.to, songFrames);
        PlayerRun run = RunPlayer("render --raw -o - " + Quoted(score) + " " + test.options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::string expected = AsText(pcm).substr(test.from * bytesPerFrame,
                                                  (test.to - test.from) * bytesPerFrame);
        EXPECT_EQ(run.out.size(), expected.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing the binary PCM; the size
        // check before it gives the useful numbers.
        EXPECT_TRUE(run.out == expected);
    }
}

TEST(PlayerPositions, PositionsThatCannotBeMetAreSaidSo) {
    std::string score = WriteTemporaryScore("Q0 1 2 3 M 4 5 6 7 M\n", "two-bars.trv");
    struct Case {
        std::string options;
        int32_t status;
        const char* message;
    };
    // Status 2 is for arguments wrong in themselves, 1 for a bar the score does not have, and 0
    // with a warning for a start past the end. A plain --from counts milliseconds, so 1.5 is
    // refused there, and 2.0001s is finer than a millisecond. The M that closes bar 2 does not
    // open a third.
    const Case cases[] = {
        {"--from 1:60", 2, "--from needs a time"},
        {"--from 1:5", 2, "--from needs a time"},
        {"--from 1.5", 2, "--from needs a time"},
        {"--from 1.5ms", 2, "--from needs a time"},
        {"--to 2.0001s", 2, "--to needs a time"},
        {"--from 1::00", 2, "--from needs a time"},
        {"-t 1:2:3:4", 2, "-t needs a time"},
        {"--from-bar 0", 2, "--from-bar needs a bar number from 1"},
        {"--to-bar x", 2, "--to-bar needs a bar number"},
        {"--from 1 --from-bar 2", 2, "give one of them"},
        {"--to-bar 2 -t 1", 2, "give one of them"},
        {"--from-bar 2 --to-bar 1", 2, "--to-bar must not come before --from-bar"},
        {"--from-bar 3", 1, "two-bars.trv: has 2 bars as written; there is no bar 3"},
        {"--from 10:00", 0, "two-bars.trv: warning: starts at 10:00.000, past the end at 0:0"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.options);
        PlayerRun run =
            RunPlayer("render --raw -o /dev/null " + Quoted(score) + " " + test.options);
        EXPECT_EQ(run.status, test.status);
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
    }
}

} // namespace

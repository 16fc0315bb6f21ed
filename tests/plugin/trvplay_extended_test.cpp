// trvplay render through the library and through the plug-in's extended read: the same bytes on
// any number of threads as through the module record's Play, streamed to pipes in constant
// memory, Songs past 4 GiB exact from their start; and info --details.
#include <sys/resource.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

// Whole notes of half a minute each: the slowest tempo and the finest steps.
std::string LongScore(int32_t wholeNotes) {
    std::string score = "=FE NT W";
    for (int32_t note = 0; note < wholeNotes; ++note) {
        score += note % 2 == 0 ? " 1" : " 5";
    }
    return score + "\n";
}

TEST(PlayerExtendedRead, EveryNumberOfJobsWritesPlaysBytes) {
    std::string folder = FreshDirectory("jobs");
    const std::string scores[] = {
        std::string(TRV_SOURCE_DIR) + "/examples/journey.trv",
        std::string(TRV_SOURCE_DIR) + "/tests/pins/scores/sixteen_voices.trv",
        WriteTemporaryScore(oneShortBlockScore, "short.trv"),
        WriteTemporaryScore(LongScore(3), "ninety-seconds.trv"),
    };
    // Cuts inside a stretch, on a stretch's edge, before the first and past the end; starts
    // through setTime on and off the stretches' grid, and past the end.
    const char* cuts[] = {"", " --to 2999", " --to 3000", " --to 1", " --to 0", " --to 99999999",
                          " --from 1500", " --from 7 --to 4321", " --from 2000 -t 1.001",
                          " --from 99999999"};
    for (const std::string& score : scores) {
        for (const char* cut : cuts) {
            SCOPED_TRACE(score + cut);
            std::string reference = folder + "/playback.wav";
            PlayerRun played = RunPlayer("render --playback " + Quoted(score) + cut + " -o " +
                                         Quoted(reference));
            ASSERT_EQ(played.status, 0) << played.err;
            std::string expected = ReadWhole(reference);
            for (const char* jobs : {" -j 1", " -j 2", " -j 3", " --jobs 16", "",
                                     " --extended-read -j 1", " --extended-read -j 3"}) {
                std::string target = folder + "/read.wav";
                PlayerRun run = RunPlayer("render " + Quoted(score) + cut + jobs + " -o " +
                                          Quoted(target));
                ASSERT_EQ(run.status, 0) << jobs << run.err;
                EXPECT_TRUE(ReadWhole(target) == expected) << jobs;
                PlayerRun piped = RunPlayer("render " + Quoted(score) + cut + jobs + " -o - | cat");
                EXPECT_TRUE(piped.out == expected) << jobs << " to a pipe";
            }
        }
    }
}

// The largest resident size of any child so far, in bytes.
uint64_t LargestChildBytes() {
    rusage usage;
    EXPECT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

// Half a minute and then ten minutes of PCM (106 MB) through a pipe: the player holds a few
// stretches at a time, so the longer Song needs no more memory than the shorter one. (What a
// sanitizer adds is the same for both.)
TEST(PlayerExtendedRead, StandardOutputStreamsInConstantMemory) {
    uint64_t bytes = 0;
    uint64_t largest[2] = {};
    const int32_t notes[] = {1, 20};
    for (int32_t run = 0; run < 2; ++run) {
        std::string score = WriteTemporaryScore(LongScore(notes[run]), "streamed.trv");
        PlayerRun piped =
            RunShell(Quoted(playerPath) + " render -j 4 " + Quoted(score) + " -o - | wc -c");
        ASSERT_EQ(piped.status, 0) << piped.err;
        bytes = std::stoull(piped.out);
        largest[run] = LargestChildBytes();
    }
    EXPECT_GT(bytes, 100'000'000u);
    EXPECT_LT(largest[1] - largest[0], bytes / 4) << "the PCM must not be gathered in memory";
}

// 900 whole notes: 4.4 GiB of PCM, more than a WAV header can count (the format tests read it
// as RF64). The start of the Song is exact although its size passes an int.
TEST(PlayerExtendedRead, ASongPastFourGibStartsAsItPlays) {
    std::string score = WriteTemporaryScore(LongScore(900), "long.trv");
    PlayerRun raw = RunPlayer("render --raw --to 61000 " + Quoted(score) + " -o -");
    ASSERT_EQ(raw.status, 0) << raw.err;
    PlayerRun played = RunPlayer("render --playback --raw --to 61000 " + Quoted(score) + " -o -");
    EXPECT_EQ(raw.out.size(), 61000u * 441 / 10 * 4);
    EXPECT_TRUE(raw.out == played.out);
}

TEST(PlayerExtendedRead, InfoDetailsPrintsTheFileInformationText) {
    std::string good = WriteTemporaryScore("JCS10000000F V1 Q1 2 V2 5 M =C0 3 M\n", "good.trv");
    std::string bad = WriteTemporaryScore("Q0 1 ] 2\n", "bad.trv");
    PlayerRun run = RunPlayer("info --details " + Quoted(good) + " " + Quoted(bad));
    EXPECT_EQ(run.status, 1);
    PlayerRun plain = RunPlayer("info " + Quoted(good) + " " + Quoted(bad));
    std::string goodLine = plain.out.substr(0, plain.out.find('\n') + 1);
    std::string badLine = plain.out.substr(goodLine.size());
    EXPECT_EQ(run.out, goodLine +
                           "  Length: 0:02.102\n" // 144 ticks of 644 frames
                           "  Voices that sound: 2 of 16\n"
                           "  Patterns defined: 1\n"
                           "  Bars as written: 2\n"
                           "  Tempo: 86 quarter notes a minute\n"
                           "  Instruments defined: C\n" +
                           badLine + "  This score does not compile, so it cannot be played.\n"
                           "  Its first fault is at line 1, column 6: ']' cannot start a "
                           "statement; it means nothing in a score, and a comment starts with "
                           "'/'\n");
    EXPECT_EQ(RunPlayer("info -d " + Quoted(good)).out, run.out.substr(0, run.out.find(badLine)));
}

} // namespace

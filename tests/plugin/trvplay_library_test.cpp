// trvplay render through the library: every thread of a render reads the one Song compiled
// from the file as it was at the start, however the file changes meanwhile, and stretches past
// 2^31 ms (which no int of milliseconds reaches) come out the same on any number of threads.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

PlayerRun RunIn(const std::string& directory, const std::string& commandLine) {
    return RunShell("trvplay() { " + Quoted(playerPath) + " \"$@\"; }\ncd " + Quoted(directory) +
                    " && " + commandLine);
}

// Whole notes of half a minute each, the slowest tempo and the finest steps, alternating
// between two degrees.
std::string WholeNotes(int32_t count, const char* first, const char* second) {
    std::string score = "=FE NT W";
    for (int32_t note = 0; note < count; ++note) {
        score += note % 2 == 0 ? first : second;
    }
    return score + "\n";
}

TEST(PlayerLibrary, EveryThreadReadsTheScoreAsItWasAtTheStart) {
    std::string directory = FreshDirectory("changing");
    // Two versions of one length, so that only the notes tell them apart.
    const std::string versions[] = {WholeNotes(2000, " 1", " 5"), WholeNotes(2000, " 3", " 7")};
    std::string expected[2];
    for (int32_t version = 0; version < 2; ++version) {
        std::ofstream(directory + "/score.trv") << versions[version];
        PlayerRun run = RunIn(directory, "trvplay render --raw --to 60000 score.trv -o - -j 1");
        ASSERT_EQ(run.status, 0) << run.err;
        expected[version] = run.out;
    }
    ASSERT_NE(expected[0], expected[1]);
    std::atomic<bool> done{false};
    // Each version replaces the other in one step, as an editor saves a file.
    std::thread saver([&] {
        for (int32_t save = 0; !done.load(); ++save) {
            std::string next = directory + "/next.trv";
            std::ofstream(next) << versions[save % 2];
            fs::rename(next, directory + "/score.trv");
            usleep(2000);
        }
    });
    int32_t mixed = 0;
    for (int32_t render = 0; render < 20; ++render) {
        PlayerRun run = RunIn(directory, "trvplay render --raw --to 60000 score.trv -o - -j 8");
        EXPECT_EQ(run.status, 0) << run.err;
        mixed += run.out == expected[0] || run.out == expected[1] ? 0 : 1;
    }
    done = true;
    saver.join();
    EXPECT_EQ(mixed, 0) << "renders that mixed the two versions";
}

TEST(PlayerLibrary, StretchesPastTwoToTheThirtyFirstMillisecondsOnAnyNumberOfThreads) {
    std::string directory = FreshDirectory("days");
    // 73,000 notes of nearly half a minute: 25 days, past 2^31 ms, from 146 kB of score.
    std::ofstream(directory + "/days.trv") << WholeNotes(73000, " 1", " 5");
    PlayerRun info = RunIn(directory, "trvplay info days.trv");
    ASSERT_EQ(info.out, "2147483647\tdays.trv\n") << "the length the plug-in can say";
    // Ten seconds across 2^31 ms.
    const char* stretch = " --from 2147480000 --to 2147490000";
    std::string first;
    for (const char* jobs : {" -j 1", " -j 2", " -j 5", ""}) {
        SCOPED_TRACE(jobs);
        PlayerRun run =
            RunIn(directory, std::string("trvplay render --raw days.trv -o -") + stretch + jobs);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.size(), size_t{10 * 44100 * 4});
        first = first.empty() ? run.out : first;
        EXPECT_TRUE(run.out == first) << "the same bytes whatever the threads";
    }
    PlayerRun read =
        RunIn(directory, std::string("trvplay render --extended-read --raw days.trv -o - -j 1") +
                             stretch);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(read.out == first) << "the plug-in's extended read gives the same bytes";
}

} // namespace

// trvplay at the edges a careless user or a small machine takes it to: under a memory limit a
// run ends with "out of memory", never an abort, many reading threads stay within it, and a WAV
// past 4 GiB streams from its start; names
// with control characters are printed escaped; a file that reports no size is read to its end;
// an empty or missing TMPDIR is named.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

// The sanitizers reserve terabytes of address space, which no limit on it leaves room for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool addressSpaceLimitsWork = false;
#else
constexpr bool addressSpaceLimitsWork = true;
#endif

// KiB of address space: room for the program and its libraries, not for a large compile.
constexpr int32_t smallLimitKiB = 60000;
// Room for the program, a ring of stretches and a few dozen threads, but not for a ring of
// three stretches for each of 1024 threads.
constexpr int32_t threadsLimitKiB = 400000;

PlayerRun RunIn(const std::string& directory, const std::string& commandLine) {
    return RunShell("trvplay() { " + Quoted(playerPath) + " \"$@\"; }\ncd " + Quoted(directory) +
                    " && " + commandLine);
}

std::string Limited(int32_t kib, const std::string& commandLine) {
    return "(ulimit -v " + std::to_string(kib) + "; " + commandLine + ")";
}

// 32 bars repeated: hours of Song from a few hundred bytes, cheap to render.
std::string LongScore() {
    std::string body;
    for (int32_t bar = 0; bar < 32; bar++) {
        body += "V1 W:.1 V2 W:.5 M ";
    }
    return "=FF NT (" + body + ")9\n";
}

TEST(PlayerLimits, ManyJobsStayWithinAMemoryLimit) {
    if (!addressSpaceLimitsWork) {
        GTEST_SKIP() << "address space limits do not apply under a sanitizer";
    }
    std::string directory = FreshDirectory("many-jobs");
    std::ofstream(directory + "/long.trv") << LongScore();
    // Past 1024 stretches, so that every one of the threads would have its share of the ring.
    PlayerRun run = RunIn(directory, Limited(threadsLimitKiB, "trvplay render long.trv -j 1024 "
                                                              "--to 1100000 -o many.wav") +
                                         " && trvplay render long.trv -j 1 --to 1100000 -o "
                                         "one.wav && cmp many.wav one.wav");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(fs::file_size(directory + "/many.wav"), wavHeaderBytes + 4 * 1100 * 44100u);
}

TEST(PlayerLimits, RunningOutOfMemoryIsNamedAndLeavesNothing) {
    if (!addressSpaceLimitsWork) {
        GTEST_SKIP() << "address space limits do not apply under a sanitizer";
    }
    std::string directory = FreshDirectory("out-of-memory");
    std::string notes;
    for (int32_t bar = 0; bar < 400000; bar++) {
        notes += "Q0 1 2 3 M ";
    }
    std::ofstream(directory + "/big.trv") << "V1 " << notes << "\n";
    std::ofstream(directory + "/scale.trv") << scaleScore;
    struct Case {
        const char* command;
        std::vector<std::string> files; // what the directory holds afterwards
    };
    const std::vector<std::string> fixtures = {"big.trv", "out", "scale.trv"};
    const Case cases[] = {
        {"info big.trv", fixtures},
        {"render big.trv", fixtures},
        {"render --playback big.trv -o big.wav", fixtures},
        {"render --raw big.trv -o - > /dev/null", fixtures},
        {"render big.trv scale.trv -o out/", {"big.trv", "out", "out/scale.wav", "scale.trv"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.command);
        fs::remove_all(directory + "/out");
        fs::create_directory(directory + "/out");
        PlayerRun run =
            RunIn(directory, Limited(smallLimitKiB, std::string("trvplay ") + test.command));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("trvplay: big.trv: out of memory\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("does not compile"), std::string::npos) << run.err;
        EXPECT_EQ(FilesIn(directory), test.files);
    }
}

// Seven hours of Song from a few hundred bytes: its WAV would pass 4 GiB.
std::string SevenHourScore() {
    std::string body;
    for (int32_t bar = 0; bar < 80; bar++) {
        body += "V1 W:.1 V2 W:.5 M ";
    }
    return "=FF NT (" + body + ")9\n";
}

// Its header first, and nothing of the Song held in memory: the start of the output arrives
// long before the end is played.
TEST(PlayerLimits, AStreamPastFourGigabytesStreamsFromItsStart) {
    std::string directory = FreshDirectory("too-long");
    std::ofstream(directory + "/long.trv") << SevenHourScore();
    PlayerRun info = RunIn(directory, "trvplay info long.trv");
    ASSERT_EQ(info.status, 0) << info.err;
    ASSERT_GT(std::stoll(info.out), int64_t{7} * 3600 * 1000) << info.out;
    constexpr size_t headBytes = 1 << 20;
    for (const char* how : {"", " --playback"}) {
        SCOPED_TRACE(how);
        std::string render = std::string("trvplay render long.trv -o -") + how +
                             " | head -c " + std::to_string(headBytes) + " > head.wav";
        PlayerRun run = RunIn(directory, addressSpaceLimitsWork ? Limited(threadsLimitKiB, render)
                                                                : render);
        std::string head = ReadWhole(directory + "/head.wav");
        EXPECT_EQ(head.size(), headBytes) << run.err;
        EXPECT_EQ(head.substr(0, 4), "RF64");
    }
}

TEST(PlayerLimits, ControlCharactersInNamesAreEscaped) {
    std::string directory = FreshDirectory("names");
    std::ofstream(directory + "/bad\nline.trv") << badScore;
    std::ofstream(directory + "/\033[31mred.trv") << scaleScore;
    PlayerRun info = RunIn(directory, "trvplay info \"$(printf 'bad\\nline.trv')\"");
    EXPECT_EQ(info.out, "-1\tbad\\nline.trv\n");
    EXPECT_EQ(info.err.rfind("trvplay: bad\\nline.trv:1:", 0), 0u) << info.err;
    EXPECT_EQ(std::count(info.err.begin(), info.err.end(), '\n'), 1) << "one line: " << info.err;
    PlayerRun red = RunIn(directory, "trvplay info \"$(printf '\\033[31mred.trv')\" "
                                     "\"$(printf 'gone\\t.trv')\"");
    EXPECT_NE(red.out.find("\t\\033[31mred.trv\n"), std::string::npos) << red.out;
    EXPECT_EQ(red.err, "trvplay: gone\\t.trv: No such file or directory\n");
    EXPECT_EQ((info.out + info.err + red.out + red.err).find('\033'), std::string::npos);
}

// /proc/self/environ reports a size of 0 and holds the environment: here one variable, whose
// name is a score and whose value a comment.
TEST(PlayerLimits, AFileThatReportsNoSizeIsReadToItsEnd) {
    std::string directory = FreshDirectory("unsized");
    const std::string score = "V1 Q0 1 2 3 M /";
    std::ofstream(directory + "/sized.trv") << score << "=x";
    std::string environment = "env -i " + Quoted(score + "=x") + " " + Quoted(playerPath);
    PlayerRun sized = RunIn(directory, "trvplay info sized.trv && trvplay render sized.trv");
    ASSERT_EQ(sized.status, 0) << sized.err;
    PlayerRun info = RunIn(directory, environment + " info /proc/self/environ");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.substr(0, info.out.find('\t')), sized.out.substr(0, sized.out.find('\t')));
    for (const char* how : {"", " --extended-read", " --playback"}) {
        SCOPED_TRACE(how);
        PlayerRun render = RunIn(directory, environment + " render /proc/self/environ -o " +
                                                "unsized.wav" + how);
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_TRUE(ReadWhole(directory + "/unsized.wav") == ReadWhole(directory + "/sized.wav"));
    }
}

TEST(PlayerLimits, TheTemporaryDirectoryIsNamed) {
    std::string directory = FreshDirectory("tmpdir");
    std::ofstream(directory + "/scale.trv") << scaleScore;
    PlayerRun empty = RunIn(directory, "TMPDIR= trvplay info - < scale.trv");
    EXPECT_EQ(empty.status, 0) << "an empty TMPDIR is no TMPDIR: " << empty.err;
    PlayerRun missing = RunIn(directory, "TMPDIR=/nonexistent trvplay info - < scale.trv");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "trvplay: -: cannot make a temporary directory in /nonexistent: No "
                           "such file or directory\n");
}

} // namespace

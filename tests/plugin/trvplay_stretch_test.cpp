// trvplay render --from and --to: a stretch of the Song, reached through the extended read's
// setTime or, with --playback, through the plug-in's seek, is exactly that stretch of the
// uninterrupted render.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "common/temporary_scores.h"
#include "score_files.h"

using namespace trv;

namespace {

// Cuts stretches out of a two-voice score with the built player and compares them with the same
// bytes of a direct render. The table of stretches is run once for each of three ways of
// rendering, so they must agree to the byte. Expected positions are computed here in milliseconds
// and clamped to the Song's end. The remaining tests look at the WAV length field, the help text
// and the exit status of bad arguments.
const std::string playerPath = TRV_BINARY_DIR "/bin/trvplay";
constexpr size_t wavHeaderBytes = 44;

struct StretchRun {
    int32_t status;
    std::string out;
};

// Runs trvplay with the arguments; its standard output is captured, its errors discarded. A
// player that never finishes is ended, so that the test fails instead of hanging.
StretchRun RunPlayer(const std::string& arguments) {
    std::string out = TemporaryScoreFolder() + "/stretch.out";
    // On expiry timeout itself exits with 124, which no test here expects. Standard input is
    // /dev/null, so the player cannot wait for typed input.
    int raw = std::system(("timeout 120 '" + playerPath + "' " + arguments + " >'" + out +
                           "' 2>/dev/null </dev/null")
                              .c_str());
    std::ifstream file(out, std::ios::binary);
    // The status is -1 when the shell did not exit normally. The output must be read before the
    // file is removed, as the next run uses the same name.
    StretchRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                   std::string(std::istreambuf_iterator<char>(file), {})};
    std::remove(out.c_str());
    return run;
}

// Rounds down to a whole frame before multiplying by 4, so the result never splits a frame: 333 ms
// is frame 14685, byte 58740. The 64-bit argument lets 1 << 30 ms be multiplied by 441 without
// overflow, and the clamp then makes it the Song's end.
size_t ByteAt(int64_t ms, size_t songBytes) {
    return std::min<size_t>(static_cast<size_t>(ms * 441 / 10) * 4, songBytes);
}

TEST(PlayerStretch, FromAndToWriteThatStretchOfTheSong) {
    std::string score = WriteTemporaryScore(twoVoiceScore, "two-voices.trv");
    std::string pcm;
    for (uint8_t byte : RenderDirectly(score).pcm) {
        pcm.push_back(static_cast<char>(byte));
    }
    int32_t lengthMs = ExpectedMilliseconds(pcm.size());
    struct Case {
        const char* what;
        int32_t fromMs;     // -1: not given
        int32_t toMs;       // -1: not given
        const char* length; // -t SECONDS, or nullptr
        int32_t lengthMs;   // what length says
    };
    // Starts past the end clamp to the same byte as the end and so expect empty output, still with
    // status 0.
    const Case cases[] = {
        {"from the middle to the end", 777, -1, nullptr, 0},
        {"from the start", 0, -1, nullptr, 0},
        {"a stretch inside", 333, 1001, nullptr, 0},
        {"an empty stretch", 500, 500, nullptr, 0},
        {"to alone cuts the end", -1, 250, nullptr, 0},
        {"to past the end", 1200, 1 << 30, nullptr, 0},
        {"from past the end", lengthMs + 10, -1, nullptr, 0},
        {"from the length", lengthMs, -1, nullptr, 0},
        {"-t counts from --from", 505, -1, "0.255", 255},
        {"-t alone counts from the start", -1, -1, "0.5", 500},
        {"-t without whole seconds", 100, -1, ".25", 250},
    };
    // The mode goes directly after the command word, so the non-empty ones carry their own leading
    // space.
    for (const char* mode : {"", " --playback", " --extended-read"}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.what) + mode);
            std::string arguments = std::string("render") + mode + " --raw -o - '" + score + "'";
            arguments += test.fromMs < 0 ? "" : " --from " + std::to_string(test.fromMs);
            arguments += test.toMs < 0 ? "" : " --to " + std::to_string(test.toMs);
            arguments += test.length == nullptr ? "" : std::string(" -t ") + test.length;
            StretchRun run = RunPlayer(arguments);
            ASSERT_EQ(run.status, 0) << arguments;
            size_t from = test.fromMs < 0 ? 0 : ByteAt(test.fromMs, pcm.size());
            size_t to = test.toMs < 0 ? pcm.size() : ByteAt(test.toMs, pcm.size());
            // The milliseconds are added before rounding. For 505 and 255 the end is 760 ms, frame
            // 33516; rounding each first would give 22270 + 11245 = 33515.
            if (test.length != nullptr) {
                // where --to would end
                to = ByteAt(std::max(test.fromMs, 0) + test.lengthMs, pcm.size());
            }
            EXPECT_EQ(run.out.size(), to - from);
            EXPECT_TRUE(run.out == pcm.substr(from, to - from)) << arguments;
        }
    }
}

TEST(PlayerStretch, WavOfAStretchHasItsLength) {
    std::string score = WriteTemporaryScore(twoVoiceScore, "two-voices.trv");
    StretchRun run = RunPlayer("render -o - '" + score + "' --from 100 --to 600");
    ASSERT_EQ(run.status, 0);
    // Each end is rounded to a frame before subtracting: 26460 - 4410 = 22050 frames, or 88200
    // bytes.
    size_t dataBytes = (600 * 441 / 10 - 100 * 441 / 10) * 4;
    ASSERT_EQ(run.out.size(), wavHeaderBytes + dataBytes);
    uint32_t declared = 0;
    for (size_t index = 0; index < 4; index++) {
        // Bytes 40 to 43 hold the data size, lowest byte first. The inner cast to uint8_t stops a
        // negative char from spreading its sign over the upper bits.
        declared |= static_cast<uint32_t>(static_cast<uint8_t>(run.out[40 + index])) << (8 * index);
    }
    EXPECT_EQ(declared, dataBytes);
}

TEST(PlayerStretch, HelpExplainsTheStretch) {
    StretchRun run = RunPlayer("render --help");
    EXPECT_EQ(run.status, 0);
    for (const char* words : {"--from=TIME", "--to=TIME", "seeking there", "M:SS[.mmm]"}) {
        EXPECT_NE(run.out.find(words), std::string::npos) << words;
    }
}

TEST(PlayerStretch, BadStretchesAreUsageErrors) {
    std::string score = WriteTemporaryScore(twoVoiceScore, "two-voices.trv");
    // An end one millisecond before the start is an error, though an equal one is a valid empty
    // stretch. Lengths take at most three decimals, and info has no --from at all. Only the status
    // can be checked, because RunPlayer discards the messages.
    const std::string cases[] = {
        "render '" + score + "' --from",
        "render '" + score + "' --from -5",
        "render '" + score + "' --to soon",
        "render '" + score + "' --from 900 --to 899",
        "render '" + score + "' -t .1234",
        "info '" + score + "' --from 10",
    };
    for (const std::string& arguments : cases) {
        EXPECT_EQ(RunPlayer(arguments).status, 2) << "trvplay " << arguments;
    }
}

} // namespace

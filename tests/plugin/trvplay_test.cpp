// The stand-alone player as a user runs it: the built trvplay loading the built plug-in, with
// its files, exit statuses and messages.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

const std::string playerPath = TRV_BINARY_DIR "/bin/trvplay";
constexpr size_t wavHeaderBytes = 44;

struct PlayerRun {
    int32_t status;
    std::string out;
    std::string err;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs a shell command line whose standard output and error are captured.
PlayerRun RunShell(const std::string& commandLine) {
    std::string out = TemporaryScoreFolder() + "/player.out";
    std::string err = TemporaryScoreFolder() + "/player.err";
    int raw = std::system((commandLine + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
    PlayerRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWhole(out), ReadWhole(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

PlayerRun RunPlayer(const std::string& arguments) {
    return RunShell("'" + playerPath + "' " + arguments);
}

// A directory of its own for each test, so that leftover files can be seen.
std::string FreshDirectory(const std::string& name) {
    std::string path = TemporaryScoreFolder() + "/" + name;
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t LittleEndian(const std::string& bytes, size_t offset, size_t count) {
    uint32_t value = 0;
    for (size_t index = 0; index < count; index++) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + index])) << (8 * index);
    }
    return value;
}

// Checks every field of a 44-byte PCM WAV header against the data that follows it.
void ExpectWavHeader(const std::string& file) {
    ASSERT_GE(file.size(), wavHeaderBytes);
    uint32_t dataBytes = static_cast<uint32_t>(file.size() - wavHeaderBytes);
    struct Field {
        const char* what;
        size_t offset;
        size_t bytes;
        uint32_t value;
    };
    const Field fields[] = {
        {"RIFF size", 4, 4, 36 + dataBytes},
        {"format chunk size", 16, 4, 16},
        {"PCM", 20, 2, 1},
        {"channels", 22, 2, 2},
        {"sample rate", 24, 4, 44100},
        {"bytes per second", 28, 4, 176400},
        {"block alignment", 32, 2, 4},
        {"bits per sample", 34, 2, 16},
        {"data size", 40, 4, dataBytes},
    };
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(file.substr(36, 4), "data");
    for (const Field& field : fields) {
        EXPECT_EQ(LittleEndian(file, field.offset, field.bytes), field.value) << field.what;
    }
}

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Player, RenderWritesTheSongAsAWavBesideTheScore) {
    std::string directory = FreshDirectory("render");
    std::string score = directory + "/tune.trv";
    fs::copy_file(WriteTemporaryScore(twoVoiceScore, "tune.trv"), score);
    DirectRender reference = RenderDirectly(score);
    ASSERT_GT(reference.length, 0u);

    PlayerRun run = RunPlayer("render '" + score + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesIn(directory), (std::vector<std::string>{"tune.trv", "tune.wav"}));
    std::string wav = ReadWhole(directory + "/tune.wav");
    ExpectWavHeader(wav);
    EXPECT_TRUE(wav.substr(wavHeaderBytes) == AsText(reference.pcm))
        << "the player must write what the plug-in renders";
}

TEST(Player, OutputOptionsChooseTheTargetAndTheFormat) {
    std::string directory = FreshDirectory("options");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string pcm = AsText(RenderDirectly(score).pcm);
    std::string out = directory + "/out.bin";
    struct Case {
        const char* what;
        std::string arguments;
        bool toStandardOutput;
        bool header;
    };
    const Case cases[] = {
        {"-o names the file", "render '" + score + "' -o '" + out + "'", false, true},
        {"options before the score", "render -o '" + out + "' '" + score + "'", false, true},
        {"--raw drops the header", "render --raw '" + score + "' -o '" + out + "'", false, false},
        {"-o - writes to standard output", "render '" + score + "' -o -", true, true},
        {"raw to standard output", "render -o - --raw '" + score + "'", true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove(out);
        PlayerRun run = RunPlayer(test.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string written = test.toStandardOutput ? run.out : ReadWhole(out);
        if (test.toStandardOutput) {
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(run.out, "");
        }
        if (test.header) {
            ExpectWavHeader(written);
            written = written.substr(std::min(written.size(), wavHeaderBytes));
        }
        EXPECT_TRUE(written == pcm);
    }
}

TEST(Player, SoxReadsTheWav) {
    if (std::system("command -v soxi >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sox is not installed";
    }
    std::string directory = FreshDirectory("sox");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string wav = directory + "/scale.wav";
    ASSERT_EQ(RunPlayer("render '" + score + "' -o '" + wav + "'").status, 0);
    uint64_t frames = RenderDirectly(score).length / 4;
    struct Case {
        const char* option;
        std::string expected;
    };
    const Case cases[] = {
        {"-r", "44100\n"}, {"-c", "2\n"}, {"-b", "16\n"}, {"-e", "Signed Integer PCM\n"},
        {"-s", std::to_string(frames) + "\n"},
    };
    for (const Case& test : cases) {
        PlayerRun run = RunShell(std::string("soxi ") + test.option + " '" + wav + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, test.expected) << "soxi " << test.option;
    }
}

TEST(Player, InfoPrintsLengthAndTitleOfEveryScore) {
    std::string good = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string other = WriteTemporaryScore(twoVoiceScore, "tune.trv");
    std::string bad = WriteTemporaryScore(badScore, "bad.trv");
    std::string missing = TemporaryScoreFolder() + "/missing.trv";
    auto Line = [](const std::string& path) {
        return std::to_string(ExpectedMilliseconds(CompiledBytes(path))) + "\t" + path + "\n";
    };
    std::string goodLine = Line(good);
    std::string otherLine = Line(other);

    PlayerRun allGood = RunPlayer("info '" + good + "' '" + other + "'");
    EXPECT_EQ(allGood.status, 0) << allGood.err;
    EXPECT_EQ(allGood.out, goodLine + otherLine);

    PlayerRun someBad = RunPlayer("info '" + good + "' '" + bad + "' '" + missing + "'");
    EXPECT_EQ(someBad.status, 1);
    EXPECT_EQ(someBad.out, goodLine + "-1\t" + bad + "\n-1\t" + missing + "\n");
    EXPECT_NE(someBad.err.find("trvplay: " + bad + ": "), std::string::npos) << someBad.err;
    EXPECT_NE(someBad.err.find("trvplay: " + missing + ": "), std::string::npos) << someBad.err;
}

TEST(Player, FailedRenderLeavesNoFileAndKeepsAnOldOne) {
    struct Case {
        const char* what;
        std::string scoreText; // empty: the score does not exist
    };
    const Case cases[] = {{"bad score", badScore}, {"missing score", ""}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string directory = FreshDirectory("failed");
        std::string score = directory + "/song.trv";
        if (!test.scoreText.empty()) {
            std::ofstream(score) << test.scoreText;
        }
        PlayerRun run = RunPlayer("render '" + score + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("trvplay: " + score + ": ", 0), 0u) << run.err;
        std::vector<std::string> expected;
        if (!test.scoreText.empty()) {
            expected.push_back("song.trv");
        }
        EXPECT_EQ(FilesIn(directory), expected) << "no output and no temporary file";

        std::string old = directory + "/old.wav";
        std::ofstream(old) << "an earlier render";
        EXPECT_EQ(RunPlayer("render '" + score + "' -o '" + old + "'").status, 1);
        EXPECT_EQ(ReadWhole(old), "an earlier render");
    }
}

TEST(Player, SuccessfulRenderReplacesAnOldFile) {
    std::string directory = FreshDirectory("replace");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string target = directory + "/scale.wav";
    std::ofstream(target) << "an earlier render";
    ASSERT_EQ(RunPlayer("render '" + score + "' -o '" + target + "'").status, 0);
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"scale.wav"});
    ExpectWavHeader(ReadWhole(target));
}

TEST(Player, DeviceTargetIsWrittenInPlace) {
    std::string directory = FreshDirectory("device");
    std::string device = directory + "/null";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    PlayerRun run = RunPlayer("render '" + score + "' -o '" + device + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file(device)) << "a device must never be renamed over";
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"null"});
}

TEST(Player, BadUsageExitsWithTwo) {
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    const std::string cases[] = {
        "",
        "replay '" + score + "'",
        "render",
        "render '" + score + "' '" + score + "'",
        "render '" + score + "' -o",
        "render '" + score + "' --stop-after",
        "render '" + score + "' --stop-after soon",
        "render '" + score + "' --stop-after -5",
        "render '" + score + "' --loud",
        "info",
        "info '" + score + "' -o out.wav",
        "info '" + score + "' --raw",
        "--about extra",
        "--about --config",
        "render '" + score + "' --plugin",
    };
    for (const std::string& arguments : cases) {
        PlayerRun run = RunPlayer(arguments);
        EXPECT_EQ(run.status, 2) << "trvplay " << arguments;
        EXPECT_EQ(run.err.rfind("trvplay: ", 0), 0u) << "trvplay " << arguments << ": " << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(Player, HelpExplainsEveryCommand) {
    PlayerRun run = RunPlayer("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"render", "info", "-o OUT", "-o -", "--raw", "--stop-after MS",
                             "--about", "--config", "--help", "--plugin", "TRVPLAY_PLUGIN",
                             "LENGTH_MS<TAB>TITLE"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
}

TEST(Player, AboutAndConfigShowThePlugInsMessages) {
    struct Case {
        const char* option;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {"--about", "About", "Tarvel Player, by Brennick"},
        {"--config", "Configuration", "Preset: 44/16/2."},
    };
    for (const Case& test : cases) {
        PlayerRun run = RunPlayer(test.option);
        EXPECT_EQ(run.status, 0) << test.option;
        EXPECT_NE(run.err.find(test.caption), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(test.text), std::string::npos) << run.err;
    }
}

TEST(Player, FindsThePlugInBesideItselfUnlessTold) {
    std::string directory = FreshDirectory("alone");
    std::string player = directory + "/trvplay";
    fs::copy_file(playerPath, player);
    fs::permissions(player, fs::perms::owner_all);
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string library = TRV_BINARY_DIR "/bin/in_trv.so";
    std::string info = " info '" + score + "'";
    struct Case {
        const char* what;
        std::string commandLine;
        int32_t status;
        std::string namedInError; // the library the message must name, if it fails
    };
    const Case cases[] = {
        {"no library beside it", "'" + player + "'" + info, 1, directory + "/in_trv.so"},
        {"--plugin", "'" + player + "' --plugin '" + library + "'" + info, 0, ""},
        {"TRVPLAY_PLUGIN", "TRVPLAY_PLUGIN='" + library + "' '" + player + "'" + info, 0, ""},
        {"--plugin to nothing", "'" + playerPath + "' --plugin /nonexistent/in_trv.so" + info, 1,
         "/nonexistent/in_trv.so"},
        {"found through PATH", "PATH='" TRV_BINARY_DIR "/bin':\"$PATH\" trvplay" + info, 0, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PlayerRun run = RunShell(test.commandLine);
        EXPECT_EQ(run.status, test.status) << run.err;
        if (!test.namedInError.empty()) {
            EXPECT_EQ(run.err.rfind("trvplay: " + test.namedInError + ": ", 0), 0u) << run.err;
        } else {
            std::string length = std::to_string(ExpectedMilliseconds(CompiledBytes(score)));
            EXPECT_EQ(run.out.rfind(length + "\t", 0), 0u) << run.out;
        }
    }
}

TEST(Player, StopAfterEndsPlaybackWithWhatWasWritten) {
    std::string directory = FreshDirectory("stop-after");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string pcm = AsText(RenderDirectly(score).pcm);
    struct Case {
        const char* what;
        const char* milliseconds;
    };
    const Case cases[] = {{"at once", "0"}, {"long after the end", "600000"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string target = directory + "/out.wav";
        PlayerRun run = RunPlayer("render '" + score + "' --stop-after " + test.milliseconds +
                                  " -o '" + target + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        std::string wav = ReadWhole(target);
        ExpectWavHeader(wav);
        std::string data = wav.substr(wavHeaderBytes);
        EXPECT_EQ(data.size() % 4, 0u);
        EXPECT_TRUE(pcm.compare(0, data.size(), data) == 0) << "a start of the Song";
        if (std::string(test.milliseconds) != "0") {
            EXPECT_EQ(data.size(), pcm.size()) << "a Song that ends first is written whole";
        }
    }
}

} // namespace

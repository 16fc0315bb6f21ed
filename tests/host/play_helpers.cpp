// Helpers of the player's suites.
#include "play_helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

const std::string playerPath = TRV_BINARY_DIR "/bin/trvplay";

const std::string& TestDirectory() {
    static const std::string directory = [] {
        fs::path path = fs::temp_directory_path() / ("trv_host_tests_" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        return path.string();
    }();
    return directory;
}

// Sets the configuration before any test runs and removes the directory when the program ends.
struct HostTestEnvironment : ::testing::Environment {
    void SetUp() override { UseTestAlsaConfiguration(); }
    void TearDown() override { fs::remove_all(TestDirectory()); }
};

static ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new HostTestEnvironment);

std::string WriteTextFile(const std::string& name, const std::string& text) {
    std::string path = TestDirectory() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

std::string FakeCardDevice(const std::string& file, const std::string& options) {
    return "trvfake:FILE='" + file + "'" + options;
}

void UseTestAlsaConfiguration() {
    setenv("ALSA_CONFIG_PATH", TRV_TEST_ALSA_CONFIG, 1);
}

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char character : word) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

PlayerRun RunPlayer(const std::string& arguments) {
    std::string out = TestDirectory() + "/player.out";
    std::string err = TestDirectory() + "/player.err";
    std::string command = Quoted(playerPath) + " " + arguments + " >" + Quoted(out) + " 2>" +
                          Quoted(err) + " </dev/null";
    int raw = std::system(command.c_str());
    int32_t status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    std::vector<uint8_t> outBytes = ReadBytes(out);
    std::vector<uint8_t> errBytes = ReadBytes(err);
    fs::remove(out);
    fs::remove(err);
    return PlayerRun{status, std::string(outBytes.begin(), outBytes.end()),
                     std::string(errBytes.begin(), errBytes.end())};
}

std::vector<uint8_t> RenderRaw(const std::string& score) {
    std::string target = TestDirectory() + "/reference.raw";
    PlayerRun run = RunPlayer("render --raw -o " + Quoted(target) + " " + Quoted(score));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> bytes = ReadBytes(target);
    fs::remove(target);
    return bytes;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool StartsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

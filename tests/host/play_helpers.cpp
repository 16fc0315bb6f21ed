// Helpers of the player's suites.
#include "play_helpers.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// The static is built on the first call only, so later calls never wipe files already written. The
// process id keeps test programs running side by side apart.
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

// The variable exists for its initializer, which registers the environment before main runs.
// GoogleTest owns the object and deletes it.
static ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new HostTestEnvironment);

std::string WriteTextFile(const std::string& name, const std::string& text) {
    std::string path = TestDirectory() + "/" + name;
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // player opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    // A file that does not exist reads as empty, which lets callers poll for a capture not yet
    // created.
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

std::string FakeCardDevice(const std::string& file, const std::string& options) {
    // Options bring their own leading comma: ",GONE=300" gives trvfake:FILE='...',GONE=300.
    return "trvfake:FILE='" + file + "'" + options;
}

void UseTestAlsaConfiguration() {
    setenv("ALSA_CONFIG_PATH", TRV_TEST_ALSA_CONFIG, 1);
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
    // Comparing sizes first keeps std::equal within whole.
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Reading what the built trvplay left behind.
#include "player_run.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "score_files.h"

namespace fs = std::filesystem;

// Gives a test an empty directory, lists what a run put there, and checks a WAV file held in
// memory as a string. FreshDirectory deletes earlier contents, so it has to come before the run
// and FilesIn after it. ExpectWavHeader reads the numeric fields through LittleEndian and compares
// the text tags directly.
std::string FreshDirectory(const std::string& name) {
    std::string path = trv::TemporaryScoreFolder() + "/" + name;
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        names.push_back(entry.path().lexically_relative(directory).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Puts together up to four bytes, lowest first: 44 AC 00 00 gives 0xAC44, which is 44100. The
// inner cast to uint8_t keeps a char of 0x80 or above from being sign-extended over the higher
// bytes.
static uint32_t LittleEndian(const std::string& bytes, size_t offset, size_t count) {
    uint32_t value = 0;
    for (size_t index = 0; index < count; index++) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + index])) << (8 * index);
    }
    return value;
}

void ExpectWavHeader(const std::string& file) {
    // Ends the check on a short file, where the subtraction below would wrap around and the field
    // reads would run past the end.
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

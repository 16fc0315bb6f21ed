// Tests of file reading: missing files and directories, the size, whole and short reads.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

using namespace trv;

using namespace std::string_literals;

namespace {

std::string TemporaryPath(const char* leaf) {
    return std::string(TRV_BINARY_DIR) + "/" + leaf;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
}

TEST(OpenFileForReading, RefusesWhatIsNotAnExistingFile) {
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", TemporaryPath("no_such_file.trv")},
        {"missing directory", TemporaryPath("no_such_dir/score.trv")},
        {"directory", std::string(TRV_BINARY_DIR)},
        {"empty name", ""},
    };
    for (const Case& c : cases) {
        PlatformFile* file = OpenFileForReading(c.path.c_str());
        EXPECT_EQ(file, nullptr) << c.what;
        if (file != nullptr) {
            CloseReadFile(file);
        }
    }
}

TEST(ReadFileBytes, ReadsTheWholeFileThenShortThenNothing) {
    const std::string path = TemporaryPath("read_file_test.trv");
    const std::string bytes = "V1 Q 1 2 3\r\n\0binary\xff tail"s;
    WriteWholeFile(path, bytes);

    PlatformFile* file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    uint64_t size = 0;
    ASSERT_TRUE(GetFileSize(file, &size));
    EXPECT_EQ(size, bytes.size());

    char buffer[64] = {};
    ASSERT_EQ(ReadFileBytes(file, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), bytes.substr(0, 5));
    // Asking for more than is left gives what is left.
    const int64_t rest = static_cast<int64_t>(bytes.size()) - 5;
    ASSERT_EQ(ReadFileBytes(file, buffer, sizeof buffer), rest);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(rest)), bytes.substr(5));
    EXPECT_EQ(ReadFileBytes(file, buffer, sizeof buffer), 0);
    CloseReadFile(file);
    std::remove(path.c_str());
}

TEST(ReadFileBytes, EmptyFileHasSizeZeroAndReadsNothing) {
    const std::string path = TemporaryPath("read_file_empty.trv");
    WriteWholeFile(path, "");
    PlatformFile* file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    uint64_t size = 99;
    ASSERT_TRUE(GetFileSize(file, &size));
    EXPECT_EQ(size, 0u);
    char buffer[4];
    EXPECT_EQ(ReadFileBytes(file, buffer, sizeof buffer), 0);
    CloseReadFile(file);
    std::remove(path.c_str());
}

} // namespace

// Tests of file reading: missing files, directories, devices and FIFOs refused, the size, whole
// and short reads.
#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
#ifdef _WIN32
        {"device", "NUL"},
#else
        {"device", "/dev/null"},
#endif
    };
    for (const Case& c : cases) {
        PlatformFile* file = OpenFileForReading(c.path.c_str());
        EXPECT_EQ(file, nullptr) << c.what;
        if (file != nullptr) {
            CloseReadFile(file);
        }
    }
}

#ifndef _WIN32
// A FIFO would hand the loader a stream: with no writer its open waits for one forever, with one
// its size reads as 0. Either way it is refused at once.
class FifoTest : public ::testing::Test {
protected:
    // A name of its own for each test and process: ctest runs the tests side by side.
    void SetUp() override {
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        path = TemporaryPath(("fifo_" + std::string(test) + "_" + std::to_string(getpid())).c_str());
        unlink(path.c_str());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    void TearDown() override {
        unlink(path.c_str());
    }
    // Opens the FIFO on another thread; true when the open came back within a few seconds.
    // One that waits is released by a writer, so that a failing test ends.
    bool RefusedPromptly() {
        std::future<PlatformFile*> opened = std::async(std::launch::async, [this] {
            return OpenFileForReading(path.c_str());
        });
        bool returned = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!returned) {
            // A read and write open never waits, and it wakes an open waiting for a writer.
            int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
            opened.wait();
            close(writer);
        }
        PlatformFile* file = opened.get();
        if (file != nullptr) {
            CloseReadFile(file);
        }
        return returned && file == nullptr;
    }
    std::string path;
};

TEST_F(FifoTest, WithoutAWriterIsRefusedWithoutWaiting) {
    EXPECT_TRUE(RefusedPromptly());
}

TEST_F(FifoTest, WithAWriterIsRefused) {
    // Read and write opens of a FIFO never wait: this one stands for a writer.
    int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "Q1 2 3\n", 7), 7);
    EXPECT_TRUE(RefusedPromptly());
    close(writer);
}
#endif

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

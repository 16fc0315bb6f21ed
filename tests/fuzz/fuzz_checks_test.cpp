// The fuzz targets' checks in the ordinary tests: every input that once failed a check (one file
// each in fuzz/regressions/, named after what it broke) and every seed score must pass them, and
// the block tally must reject each way a render can disagree with its length.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score_checks.h"
#include "arrangement/constants.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

// Score files are fed to check functions that return null for a pass and otherwise a text telling
// the fault. Two tests list folders with FilesIn, load each file with ReadBytes and hand the same
// bytes to the checks in turn, the regressions under fixed limits and the seeds and examples under
// the largest ones. The last test reads no files: it drives a BlockTally by hand, with StartTally
// first, TallyPost for each block and FinishTally for the verdict.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Lists one folder without descending into subfolders and skips dot files. Directory order is
// unspecified, so the paths are sorted to keep runs and their failure output in the same order. A
// folder that does not exist throws.
std::vector<fs::path> FilesIn(const std::string& folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

const std::string sourceDir = TRV_SOURCE_DIR;

TEST(FuzzRegressions, EveryInputThatOnceFailedPassesEveryCheck) {
    for (const fs::path& path : FilesIn(sourceDir + "/fuzz/regressions")) {
        std::vector<uint8_t> bytes = ReadBytes(path);
        const char* compileFault = CheckCompile(bytes.data(), bytes.size());
        // The message operands are evaluated only when the expectation fails, so a null fault is
        // never streamed. EXPECT rather than ASSERT lets the remaining checks run on the same
        // input.
        EXPECT_EQ(compileFault, nullptr) << path.filename() << ": " << compileFault;
        const char* renderFault = CheckRender(bytes.data(), bytes.size(), renderPostLimit);
        EXPECT_EQ(renderFault, nullptr) << path.filename() << ": " << renderFault;
        const char* readFault =
            CheckExtendedRead(bytes.data(), bytes.size(), extendedReadFrameLimit);
        EXPECT_EQ(readFault, nullptr) << path.filename() << ": " << readFault;
        const char* libraryFault = CheckLibrary(bytes.data(), bytes.size(), extendedReadFrameLimit);
        EXPECT_EQ(libraryFault, nullptr) << path.filename() << ": " << libraryFault;
        const char* infoFault = CheckExtendedFileInfo(bytes.data(), bytes.size());
        EXPECT_EQ(infoFault, nullptr) << path.filename() << ": " << infoFault;
    }
}

// The seeds are real scores: each renders to its end, and the whole render must match the length.
TEST(FuzzSeeds, EverySeedAndExampleRendersToExactlyItsLength) {
    std::vector<fs::path> scores = FilesIn(sourceDir + "/fuzz/seeds");
    std::vector<fs::path> examples = FilesIn(sourceDir + "/examples");
    scores.insert(scores.end(), examples.begin(), examples.end());
    // With no seeds the two sizes would be equal and the loop would quietly cover the examples
    // alone, so the comparison is strict and ends the test.
    ASSERT_GT(scores.size(), examples.size()) << "the seed corpus is missing";
    for (const fs::path& path : scores) {
        std::vector<uint8_t> bytes = ReadBytes(path);
        // The largest limit keeps the render from being cut off, so its end is compared with the
        // length too.
        const char* fault = CheckRender(bytes.data(), bytes.size(), INT32_MAX);
        EXPECT_EQ(fault, nullptr) << path.filename() << ": " << fault;
        fault = CheckExtendedRead(bytes.data(), bytes.size(), UINT32_MAX);
        EXPECT_EQ(fault, nullptr) << path.filename() << ": " << fault;
        fault = CheckLibrary(bytes.data(), bytes.size(), UINT32_MAX);
        EXPECT_EQ(fault, nullptr) << path.filename() << ": " << fault;
        fault = CheckExtendedFileInfo(bytes.data(), bytes.size());
        EXPECT_EQ(fault, nullptr) << path.filename() << ": " << fault;
    }
}

TEST(BlockTally, RejectsEveryDisagreementWithTheLength) {
    constexpr int32_t full = blockBytes;
    struct Case {
        const char* what;
        uint64_t length;
        // Counts posts, not bytes: the row with limit 2 stops after two full blocks of nine and
        // still agrees. The other rows use 99, more than they ever post.
        int32_t limit;
        // Byte counts in the order posted, where 0 marks the end of the Song.
        std::vector<int32_t> posts;
        bool agrees;
    };
    // Several rejected rows have the right total, so a sum alone would not catch them: 8 + full
    // matches its length but puts the short block first, and 6 bytes match a length of 6 but end
    // inside a frame.
    const Case cases[] = {
        {"full blocks, a short one and the end", 2 * full + 8, 99, {full, full, 8, 0}, true},
        {"full blocks and the end", 2 * full, 99, {full, full, 0}, true},
        {"stopped at the limit inside the Song", 9 * full, 2, {full, full}, true},
        {"a short block before the end", full + 8, 99, {8, full, 0}, false},
        {"two short blocks", 16, 99, {8, 8, 0}, false},
        {"more than the length", full, 99, {full, 8, 0}, false},
        {"ended short of the length", 2 * full, 99, {full, 0}, false},
        {"a post after the end", 8, 99, {8, 0, 0}, false},
        {"a block larger than a full one", 2 * full, 99, {full + 4, 0}, false},
        {"a block of half a frame", 6, 99, {6, 0}, false},
        {"a negative count", 8, 99, {-4, 0}, false},
        {"no end before the render returned", full, 99, {full}, false},
    };
    for (const Case& c : cases) {
        BlockTally tally;
        StartTally(&tally, c.length, c.limit);
        // The renderer posts no more once told to quit.
        for (int32_t bytes : c.posts) {
            // A nonzero return tells the renderer to quit. In the row 8, 0, 0 the first 0 must not
            // do so, or the second would never reach the tally.
            if (TallyPost(&tally, bytes) != 0) {
                break;
            }
        }
        // Compared in both directions, so a tally that rejects a good sequence fails as surely as
        // one that accepts a bad one.
        EXPECT_EQ(FinishTally(&tally) == nullptr, c.agrees) << c.what;
    }
}

} // namespace

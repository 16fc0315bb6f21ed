// The tests' one writer of score files.
#include "common/temporary_scores.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace trv {

namespace {

// Removes the folder when the program ends, if it was made.
struct FolderRemoval {
    std::string folder;
    ~FolderRemoval() {
        if (!folder.empty()) {
            // With an error code remove_all reports failure instead of throwing, which would
            // terminate the program from a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

FolderRemoval removal;

} // namespace

const std::string& TemporaryScoreFolder() {
    static const std::string folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("trv_tests_" + std::to_string(getpid()));
        // Process ids are reused, so a folder left by an earlier run may bear this name; its files
        // must not mix with the new ones.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        removal.folder = path.string();
        return path.string();
    }();
    return folder;
}

std::string WriteTemporaryScore(const std::string& bytes, const std::string& name) {
    static int32_t serial = 0;
    // Only unnamed scores advance the number: score_0.trv, score_1.trv. A name given twice
    // overwrites the earlier file.
    std::string file = name.empty() ? "score_" + std::to_string(serial++) + ".trv" : name;
    std::string path = TemporaryScoreFolder() + "/" + file;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace trv

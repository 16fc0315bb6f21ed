// Temporary files and directories under short random names: ".trvplay-" and six characters fit
// in any directory whatever the length of the final name, and a name left by a run that was
// killed is never reused, since each is created only where nothing of that name exists.
#include <cerrno>
#include <filesystem>
#include <random>

#include "player.h"

namespace fs = std::filesystem;

constexpr char temporaryPrefix[] = ".trvplay-";
constexpr size_t randomCharacters = 6;
constexpr int32_t mostAttempts = 100;

static std::string RandomName() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device device;
    static std::mt19937 generator(device());
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string name = temporaryPrefix;
    for (size_t index = 0; index < randomCharacters; index++) {
        name += alphabet[pick(generator)];
    }
    return name;
}

std::FILE* CreateTemporaryFile(const std::string& directory, std::string* path) {
    for (int32_t attempt = 0; attempt < mostAttempts; attempt++) {
        *path = (fs::path(directory) / RandomName()).string();
        std::FILE* file = CreateNewFile(*path);
        if (file != nullptr || errno != EEXIST) {
            return file;
        }
    }
    return nullptr;
}

bool NameUnnamedFile(std::FILE* file, const std::string& directory, std::string* path) {
    for (int32_t attempt = 0; attempt < mostAttempts; attempt++) {
        *path = (fs::path(directory) / RandomName()).string();
        if (LinkUnnamedFile(file, *path)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool CreateTemporaryDirectory(std::string* path, std::string* error) {
    std::error_code code;
    fs::path base = TemporaryDirectoryBase();
    for (int32_t attempt = 0; attempt < mostAttempts && !code; attempt++) {
        *path = (base / RandomName()).string();
        if (fs::create_directory(*path, code)) {
            fs::permissions(*path, fs::perms::owner_all, code);
            return true;
        }
    }
    *error = "cannot make a temporary directory in " + base.string() + ": " +
             (code ? code.message() : ErrnoReason(EEXIST));
    return false;
}

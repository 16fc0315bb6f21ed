// Loading the plug-in as the media player does: the library and its module record, wired to
// trvplay's output module and to stages that pass the PCM through untouched.
#include <cstdlib>

#include "platform/platform.h"
#include "host_wiring.h"
#include "player.h"

In_Module* LoadPlugin(const std::string& path, void* window, std::string* error) {
    trv::PlatformLibrary* library = nullptr;
    In_Module* module = OpenPluginModule(path, &library, error);
    if (module != nullptr) {
        ConnectHost(module, window, library, OutputModule(), passiveStages);
    }
    return module;
}

// Both separators count, so that the same code finds the directory of a Windows path.
static std::string DirectoryOf(const std::string& path) {
    size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// A program started through PATH has a bare name in argv[0]: look for it along PATH.
static std::string ProgramDirectory(const char* argv0) {
    std::string program = argv0;
    std::string directory = DirectoryOf(program);
    const char* searchPath = std::getenv("PATH");
    if (!directory.empty() || searchPath == nullptr) {
        return directory;
    }
    std::string entries = searchPath;
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(TRV_PATH_LIST_SEPARATOR, start);
        end = end == std::string::npos ? entries.size() : end;
        std::string candidate = entries.substr(start, end - start);
        candidate = (candidate.empty() ? std::string(".") : candidate) + "/";
        trv::PlatformFile* file = trv::OpenFileForReading((candidate + program).c_str());
        if (file != nullptr) {
            trv::CloseReadFile(file);
            return candidate;
        }
        start = end + 1;
    }
    return directory;
}

std::string PluginPath(const char* argv0, const std::string& override) {
    if (!override.empty()) {
        return override;
    }
    const char* environment = std::getenv("TRVPLAY_PLUGIN");
    if (environment != nullptr && environment[0] != '\0') {
        return environment;
    }
    std::string directory = ProgramDirectory(argv0);
    // A bare library name would make the loader search elsewhere: name the current directory.
    return (directory.empty() ? std::string("./") : directory) + TRV_PLUGIN_FILE;
}

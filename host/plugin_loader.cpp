// Loading the plug-in as the media player does: find the library, open it, take its module
// record and wire it to trvplay's output module and to stages that pass the PCM through
// untouched. A library that cannot be loaded is reported with the loader's reason.
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "host_wiring.h"
#include "platform/platform.h"
#include "player.h"

namespace fs = std::filesystem;

constexpr char pluginFile[] = TRV_PLUGIN_FILE;
// Where the installed layout puts the library, relative to the program's directory; empty when
// it is the program's directory itself.
constexpr char installedPluginDirectory[] = TRV_INSTALLED_PLUGIN_DIRECTORY;
constexpr char pluginHint[] = "name another with --plugin PATH or TRVPLAY_PLUGIN";

// The libraries to try: the override when given, else beside the program's real path and where
// the installed layout puts it.
static std::vector<std::string> PluginCandidates(const std::string& override) {
    if (!override.empty()) {
        return {override};
    }
    const char* environment = std::getenv("TRVPLAY_PLUGIN");
    if (environment != nullptr && environment[0] != '\0') {
        return {environment};
    }
    std::string program = ExecutablePath();
    fs::path directory = program.empty() ? fs::path(".") : fs::path(program).parent_path();
    std::vector<std::string> candidates = {(directory / pluginFile).string()};
    if (installedPluginDirectory[0] != '\0') {
        candidates.push_back((directory / installedPluginDirectory / pluginFile).string());
    }
    return candidates;
}

// The first candidate that exists; when none does, the first, whose absence is the reason.
static std::string ChoosePlugin(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) {
            return candidate;
        }
    }
    return candidates.front();
}

// The entry points beyond the module record, which an older plug-in may lack.
static void FindExtendedEntries(trv::PlatformLibrary* library, PluginHost* host) {
    auto find = [library](const char* name) { return trv::FindLibraryFunction(library, name); };
    host->extendedRead = ExtendedRead{
        reinterpret_cast<decltype(ExtendedRead::open)>(find("winampGetExtendedRead_open")),
        reinterpret_cast<decltype(ExtendedRead::getData)>(find("winampGetExtendedRead_getData")),
        reinterpret_cast<decltype(ExtendedRead::setTime)>(find("winampGetExtendedRead_setTime")),
        reinterpret_cast<decltype(ExtendedRead::close)>(find("winampGetExtendedRead_close")),
    };
    if (host->extendedRead.getData == nullptr || host->extendedRead.setTime == nullptr ||
        host->extendedRead.close == nullptr) {
        host->extendedRead.open = nullptr;
    }
    host->extendedFileInfo =
        reinterpret_cast<ExtendedFileInfo>(find("winampGetExtendedFileInfo"));
}

static In_Module* LoadModule(const std::string& path, PluginHost* host, std::string* reason) {
    std::error_code missing;
    if (!fs::exists(path, missing)) {
        *reason = missing ? missing.message() : ErrnoReason(ENOENT);
        return nullptr;
    }
    // A bare name would make the loader search its own directories instead of the current one.
    fs::path file = fs::path(path).has_parent_path() ? fs::path(path) : fs::path(".") / path;
    trv::PlatformLibrary* library = trv::OpenLibrary(file.string().c_str());
    if (library == nullptr) {
        *reason = LastLibraryReason();
        return nullptr;
    }
    In_Module* module = TakeModuleRecord(library);
    if (module == nullptr) {
        *reason = "not an input plug-in: no winampGetInModule2";
        trv::CloseLibrary(library);
        return nullptr;
    }
    ConnectHost(module, host->window, library, PlaybackOutputModule(), passiveStages);
    FindExtendedEntries(library, host);
    return module;
}

bool StartPlugin(const CommandLine& line, PluginHost* host) {
    const std::string* override = LastValue(line, OptionId::plugin);
    std::vector<std::string> candidates = PluginCandidates(override ? *override : "");
    std::string path = ChoosePlugin(candidates);
    host->window = trv::CreateMessageWindow();
    if (host->window == nullptr) {
        ReportError(path, "cannot create a message window");
        return false;
    }
    std::string reason;
    host->module = LoadModule(path, host, &reason);
    if (host->module == nullptr) {
        std::error_code ignored;
        if (!fs::exists(path, ignored)) {
            for (size_t index = 1; index < candidates.size(); index++) {
                reason += " (nor is there " + candidates[index] + ")";
            }
        }
        ReportError(path, "cannot load the plug-in library: " + reason + "; " + pluginHint);
        trv::DestroyMessageWindow(host->window);
        return false;
    }
    host->module->Init();
    return true;
}

void StopPlugin(PluginHost* host) {
    host->module->Quit();
    trv::DestroyMessageWindow(host->window);
}

// Loading the plug-in as the media player does: find the library, open it, take its module
// record from winampGetInModule2 and fill the host's members: window, output module,
// visualisation and DSP. A library that cannot be loaded is reported with the loader's reason.
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "player.h"

namespace fs = std::filesystem;

constexpr char pluginFile[] = TRV_PLUGIN_FILE;
// Where the installed layout puts the library, relative to the program's directory; empty when
// it is the program's directory itself.
constexpr char installedPluginDirectory[] = TRV_INSTALLED_PLUGIN_DIRECTORY;
constexpr char pluginHint[] = "name another with --plugin PATH or TRVPLAY_PLUGIN";

// The visualisation stages see nothing and the DSP stage is inactive: a file gets the PCM as
// the plug-in made it.
static void SetInfo(int32_t, int32_t, int32_t, int32_t) {}
static void SAVSAInit(int32_t, int32_t) {}
static void SAVSADeInit() {}
static void AddPCMData(void*, int32_t, int32_t, int32_t) {}
static int32_t SAGetMode() {
    return 0;
}
static int32_t SAAdd(void*, int32_t, int32_t) {
    return 0;
}
static int32_t VSAGetMode(int32_t* spectrumChannels, int32_t* waveChannels) {
    *spectrumChannels = 0;
    *waveChannels = 0;
    return 0;
}
static int32_t VSAAdd(void*, int32_t) {
    return 0;
}
static void VSASetInfo(int32_t, int32_t) {}
static int32_t DspIsActive() {
    return 0;
}
static int32_t DspDoSamples(int16_t*, int32_t frameCount, int32_t, int32_t, int32_t) {
    return frameCount;
}

static void FillHostMembers(In_Module* module, PlatformLibrary* library, void* window) {
    module->hMainWindow = window;
    module->hDllInstance = library;
    module->SAVSAInit = SAVSAInit;
    module->SAVSADeInit = SAVSADeInit;
    module->SAAddPCMData = AddPCMData;
    module->SAGetMode = SAGetMode;
    module->SAAdd = SAAdd;
    module->VSAAddPCMData = AddPCMData;
    module->VSAGetMode = VSAGetMode;
    module->VSAAdd = VSAAdd;
    module->VSASetInfo = VSASetInfo;
    module->dsp_isactive = DspIsActive;
    module->dsp_dosamples = DspDoSamples;
    module->SetInfo = SetInfo;
    module->outMod = PlaybackOutputModule();
}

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

static In_Module* LoadModule(const std::string& path, void* window, std::string* reason) {
    std::error_code missing;
    if (!fs::exists(path, missing)) {
        *reason = missing ? missing.message() : ErrnoReason(ENOENT);
        return nullptr;
    }
    // A bare name would make the loader search its own directories instead of the current one.
    fs::path file = fs::path(path).has_parent_path() ? fs::path(path) : fs::path(".") / path;
    PlatformLibrary* library = OpenLibrary(file.string().c_str());
    if (library == nullptr) {
        *reason = LastLibraryReason();
        return nullptr;
    }
    using GetModule = In_Module* (*)();
    GetModule getModule =
        reinterpret_cast<GetModule>(FindLibraryFunction(library, "winampGetInModule2"));
    In_Module* module = getModule == nullptr ? nullptr : getModule();
    if (module == nullptr) {
        *reason = "not an input plug-in: no winampGetInModule2";
        CloseLibrary(library);
        return nullptr;
    }
    FillHostMembers(module, library, window);
    return module;
}

bool StartPlugin(const CommandLine& line, PluginHost* host) {
    const std::string* override = LastValue(line, OptionId::plugin);
    std::vector<std::string> candidates = PluginCandidates(override ? *override : "");
    std::string path = ChoosePlugin(candidates);
    host->window = CreateMessageWindow();
    if (host->window == nullptr) {
        ReportError(path, "cannot create a message window");
        return false;
    }
    std::string reason;
    host->module = LoadModule(path, host->window, &reason);
    if (host->module == nullptr) {
        std::error_code ignored;
        if (!fs::exists(path, ignored)) {
            for (size_t index = 1; index < candidates.size(); index++) {
                reason += " (nor is there " + candidates[index] + ")";
            }
        }
        ReportError(path, "cannot load the plug-in library: " + reason + "; " + pluginHint);
        DestroyMessageWindow(host->window);
        return false;
    }
    host->module->Init();
    return true;
}

void StopPlugin(PluginHost* host) {
    host->module->Quit();
    DestroyMessageWindow(host->window);
}

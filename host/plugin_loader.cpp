// Loading the plug-in as the media player does: open the library, take its module record from
// winampGetInModule2 and fill the host's members: window, output module, visualisation and DSP.
#include <cstdlib>

#include "platform/platform.h"
#include "player.h"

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

static void FillHostMembers(In_Module* module, trv::PlatformLibrary* library, void* window) {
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
    module->outMod = OutputModule();
}

In_Module* LoadPlugin(const std::string& path, void* window, std::string* error) {
    trv::PlatformLibrary* library = trv::OpenLibrary(path.c_str());
    if (library == nullptr) {
        *error = "cannot load the plug-in library";
        return nullptr;
    }
    using GetModule = In_Module* (*)();
    GetModule getModule =
        reinterpret_cast<GetModule>(trv::FindLibraryFunction(library, "winampGetInModule2"));
    In_Module* module = getModule == nullptr ? nullptr : getModule();
    if (module == nullptr) {
        *error = "not an input plug-in: no winampGetInModule2";
        trv::CloseLibrary(library);
        return nullptr;
    }
    FillHostMembers(module, library, window);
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

// The module record the host receives from winampGetInModule2, and the callbacks that need no
// playback: the two message boxes, Init and the empty operations.
#include "plugin/file_info.h"
#include "plugin/playback.h"
#include "plugin/plugin_state.h"
#include "synth/synth.h"

namespace trv {

namespace {


char moduleDescription[] = "Tarvel Player v" TRV_VERSION;
// One pair: the extension and its description; the literal's own zero ends the list.
char fileExtensions[] = "TRV\0Tarvel Music File (*.TRV)\0";

// Nothing is configurable: the text states the fixed output format.
void Config(void* hwndParent) {
    ShowMessageBox(hwndParent, "Preset: 44/16/2.", "Configuration");
}

void About(void* hwndParent) {
    ShowMessageBox(hwndParent, "Tarvel Player, by Brennick", "About");
}

// The events live as long as the library: every playback reuses them. A host that calls Init
// again keeps the events it has instead of losing them. The tables every Song shares are made
// here, once, so that the first Play does not wait for them.
void Init() {
    if (handoffChannel.requestEvent == nullptr) {
        CreateHandoffEvents(&handoffChannel);
    }
    PrepareSharedTables();
}

// A host may quit and unload the library with a playback still running: it is stopped here,
// and its threads have ended when Quit returns.
void Quit() {
    QuitPlayback();
}

int32_t InfoBox(const char*, void*) {
    return 0;
}

// Files are claimed by their extension alone, never by content.
int32_t IsOurFile(const char*) {
    return 0;
}

void EQSet(int32_t, char[10], int32_t) {}

} // namespace

In_Module inModule = {
    .version = 0x100,
    .description = moduleDescription,
    .hMainWindow = nullptr,
    .hDllInstance = nullptr,
    .FileExtensions = fileExtensions,
    .is_seekable = 1,
    .UsesOutputPlug = 1,
    .Config = Config,
    .About = About,
    .Init = Init,
    .Quit = Quit,
    .GetFileInfo = GetFileInfo,
    .InfoBox = InfoBox,
    .IsOurFile = IsOurFile,
    .Play = Play,
    .Pause = Pause,
    .UnPause = UnPause,
    .IsPaused = IsPaused,
    .Stop = Stop,
    .GetLength = GetLength,
    .GetOutputTime = GetOutputTime,
    .SetOutputTime = SetOutputTime,
    .SetVolume = SetVolume,
    .SetPan = SetPan,
    .SAVSAInit = nullptr,
    .SAVSADeInit = nullptr,
    .SAAddPCMData = nullptr,
    .SAGetMode = nullptr,
    .SAAdd = nullptr,
    .VSAAddPCMData = nullptr,
    .VSAGetMode = nullptr,
    .VSAAdd = nullptr,
    .VSASetInfo = nullptr,
    .dsp_isactive = nullptr,
    .dsp_dosamples = nullptr,
    .EQSet = EQSet,
    .SetInfo = nullptr,
    .outMod = nullptr,
};

} // namespace trv

extern "C" In_Module* winampGetInModule2() {
    return &trv::inModule;
}

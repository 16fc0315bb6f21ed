// The one place a host's members are filled into the module record, and the library loading
// that comes before it.
#include "host_wiring.h"

namespace {

// Loads a plug-in library, takes its module record and fills in the members that belong to the
// host. OpenPluginModule does the loading and gets the record through TakeModuleRecord;
// ConnectHost then writes the host's handles, output and callbacks into such a record. The small
// functions at the top are callbacks that do nothing, gathered in passiveStages for a host without
// visualisation or DSP.
void SetInfo(int32_t, int32_t, int32_t, int32_t) {}
void SAVSAInit(int32_t, int32_t) {}
void SAVSADeInit() {}
void AddPCMData(void*, int32_t, int32_t, int32_t) {}
int32_t SAGetMode() {
    return 0;
}
int32_t SAAdd(void*, int32_t, int32_t) {
    return 0;
}
// Both counts are written, so a caller never reads them unset; neither pointer may be null.
int32_t VSAGetMode(int32_t* spectrumChannels, int32_t* waveChannels) {
    *spectrumChannels = 0;
    *waveChannels = 0;
    return 0;
}
int32_t VSAAdd(void*, int32_t) {
    return 0;
}
void VSASetInfo(int32_t, int32_t) {}
int32_t DspIsActive() {
    return 0;
}
// Returns the count it was given and leaves the samples alone, so a call changes neither the audio
// nor its length.
int32_t DspDoSamples(int16_t*, int32_t frameCount, int32_t, int32_t, int32_t) {
    return frameCount;
}

} // namespace

// The order must follow the members of HostStages. Some share a signature, such as SAGetMode and
// dsp_isactive, so swapping them would still compile. AddPCMData fills both PCM slots.
const HostStages passiveStages = {
    SetInfo,    SAVSAInit, SAVSADeInit, AddPCMData,  SAGetMode,   SAAdd,
    AddPCMData, VSAGetMode, VSAAdd,     VSASetInfo,  DspIsActive, DspDoSamples,
};

// Copies the pointers one by one, so stages itself need not outlive the call, but the output
// module must last as long as the record uses it.
void ConnectHost(In_Module* module, void* window, void* dllInstance, Out_Module* output,
                 const HostStages& stages) {
    module->hMainWindow = window;
    module->hDllInstance = dllInstance;
    module->outMod = output;
    module->SetInfo = stages.SetInfo;
    module->SAVSAInit = stages.SAVSAInit;
    module->SAVSADeInit = stages.SAVSADeInit;
    module->SAAddPCMData = stages.SAAddPCMData;
    module->SAGetMode = stages.SAGetMode;
    module->SAAdd = stages.SAAdd;
    module->VSAAddPCMData = stages.VSAAddPCMData;
    module->VSAGetMode = stages.VSAGetMode;
    module->VSAAdd = stages.VSAAdd;
    module->VSASetInfo = stages.VSASetInfo;
    module->dsp_isactive = stages.dsp_isactive;
    module->dsp_dosamples = stages.dsp_dosamples;
}

// Gives nullptr both when the function is not found and when it returns no record.
In_Module* TakeModuleRecord(trv::PlatformLibrary* library) {
    using GetModule = In_Module* (*)();
    GetModule getModule =
        reinterpret_cast<GetModule>(trv::FindLibraryFunction(library, "winampGetInModule2"));
    return getModule == nullptr ? nullptr : getModule();
}

In_Module* OpenPluginModule(const std::string& path, trv::PlatformLibrary** library,
                            std::string* error) {
    *library = trv::OpenLibrary(path.c_str());
    if (*library == nullptr) {
        *error = "cannot load the plug-in library";
        return nullptr;
    }
    In_Module* module = TakeModuleRecord(*library);
    if (module == nullptr) {
        *error = "not an input plug-in: no winampGetInModule2";
        // The library is closed and the caller's pointer cleared, so a failure leaves nothing to
        // close. On success the library stays open and closing it falls to the caller.
        trv::CloseLibrary(*library);
        *library = nullptr;
        return nullptr;
    }
    return module;
}

// Wiring a host into the plug-in's module record, shared by trvplay, the plug-in's tests and the
// playback benchmark: the host's stages, the members it fills, and loading the library.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "plugin/winamp.h"

// The host's visualisation and DSP stages and its SetInfo, as the module record holds them.
struct HostStages {
    void (*SetInfo)(int32_t bitrateKbps, int32_t sampleRateKhz, int32_t channels,
                    int32_t synchronised);
    void (*SAVSAInit)(int32_t maxLatencyMs, int32_t sampleRate);
    void (*SAVSADeInit)();
    void (*SAAddPCMData)(void* pcm, int32_t channels, int32_t bitsPerSample, int32_t timeMs);
    int32_t (*SAGetMode)();
    int32_t (*SAAdd)(void* data, int32_t timeMs, int32_t type);
    void (*VSAAddPCMData)(void* pcm, int32_t channels, int32_t bitsPerSample, int32_t timeMs);
    int32_t (*VSAGetMode)(int32_t* spectrumChannels, int32_t* waveChannels);
    int32_t (*VSAAdd)(void* data, int32_t timeMs);
    void (*VSASetInfo)(int32_t sampleRate, int32_t channels);
    int32_t (*dsp_isactive)();
    int32_t (*dsp_dosamples)(int16_t* samples, int32_t frameCount, int32_t bitsPerSample,
                             int32_t channels, int32_t sampleRate);
};

// Stages that see nothing, and a DSP stage that is inactive: the output gets the PCM as the
// plug-in made it.
extern const HostStages passiveStages;

// Fills every member the host owns: window, instance, output module and stages.
void ConnectHost(In_Module* module, void* window, void* dllInstance, Out_Module* output,
                 const HostStages& stages);

// The module record that an open library's winampGetInModule2 hands out; nullptr when it has
// none.
In_Module* TakeModuleRecord(trv::PlatformLibrary* library);

// Opens the library and takes its module record from winampGetInModule2; nullptr with *error
// set on failure, the library closed again. *library is the open library on success.
In_Module* OpenPluginModule(const std::string& path, trv::PlatformLibrary** library,
                            std::string* error);

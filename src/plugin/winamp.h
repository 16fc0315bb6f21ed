// The media player's plug-in interface as this plug-in and the stand-alone player use it: the
// input module record that the library hands out, the output module record the host lends it,
// and the end-of-file window message. Member order and types follow the player's binary layout.
#pragma once

#include <cstddef>
#include <cstdint>

// Posted to the host's main window (both parameters 0) once a file has played to its end.
constexpr uint32_t WM_WA_MPEG_EOF = 0x0400 + 2;

// Bytes the host provides for GetFileInfo's title, the terminating zero included.
constexpr int32_t fileInfoTitleCapacity = 2048;

// Every function pointer uses the compiler's default calling convention, which is cdecl on
// 32-bit Windows and the native C convention elsewhere; windows and instances are opaque.
struct Out_Module {
    int32_t version;
    char* description;
    int32_t id;
    void* hMainWindow;
    void* hDllInstance;
    void (*Config)(void* hwndParent);
    void (*About)(void* hwndParent);
    void (*Init)();
    void (*Quit)();
    // Returns the output latency in milliseconds, or a negative value on failure.
    int32_t (*Open)(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                    int32_t bufferLengthMs, int32_t preBufferMs);
    void (*Close)();
    int32_t (*Write)(char* buffer, int32_t length); // 0 when taken; non-zero when it could not be
    int32_t (*CanWrite)();  // bytes Write can take now
    int32_t (*IsPlaying)(); // non-zero while written audio remains to be played
    int32_t (*Pause)(int32_t pause);
    void (*SetVolume)(int32_t volume);
    void (*SetPan)(int32_t pan);
    void (*Flush)(int32_t timeMs);
    int32_t (*GetOutputTime)();  // milliseconds played
    int32_t (*GetWrittenTime)(); // milliseconds written
};

struct In_Module {
    int32_t version;
    char* description;
    void* hMainWindow;    // filled by the host
    void* hDllInstance;   // filled by the host
    char* FileExtensions; // pairs of zero-ended strings, ended by an empty string
    int32_t is_seekable;
    int32_t UsesOutputPlug;
    void (*Config)(void* hwndParent);
    void (*About)(void* hwndParent);
    void (*Init)();
    void (*Quit)();
    void (*GetFileInfo)(const char* file, char* title, int32_t* lengthMs);
    int32_t (*InfoBox)(const char* file, void* hwndParent);
    int32_t (*IsOurFile)(const char* file);
    int32_t (*Play)(const char* file);
    void (*Pause)();
    void (*UnPause)();
    int32_t (*IsPaused)();
    void (*Stop)();
    int32_t (*GetLength)();
    int32_t (*GetOutputTime)();
    void (*SetOutputTime)(int32_t timeMs);
    void (*SetVolume)(int32_t volume);
    void (*SetPan)(int32_t pan);

    // The host's visualisation and DSP stages, filled by the host.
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
    // Works in place; returns the new number of frames, at most twice frameCount.
    int32_t (*dsp_dosamples)(int16_t* samples, int32_t frameCount, int32_t bitsPerSample,
                             int32_t channels, int32_t sampleRate);

    void (*EQSet)(int32_t on, char data[10], int32_t preamp);
    void (*SetInfo)(int32_t bitrateKbps, int32_t sampleRateKhz, int32_t channels,
                    int32_t synchronised);
    Out_Module* outMod;
};

// The library's exports, undecorated. Hosts find every one but the first by name and use it
// only when they find it.
extern "C" {

In_Module* winampGetInModule2();

// Extended file information: one key per call, the answer zero-terminated and cut to valueSize
// (the terminator included). Returns 1 when the key was answered, 0 when it is unknown or the
// file cannot be answered for. The W form takes a UTF-16 name on Windows and answers in wide
// characters; the key is narrow in both.
int winampGetExtendedFileInfo(const char* fileName, const char* key, char* value, int valueSize);
int winampGetExtendedFileInfoW(const wchar_t* fileName, const char* key, wchar_t* value,
                               int valueSize);

// Extended read: the PCM of a file through a handle of its own, pulled by the host. open returns
// 0 when the file cannot be decoded; it fills the format and size, the PCM bytes (-1 when they do
// not fit an int). getData gives whole frames, 0 at the end, and returns soon after *killswitch
// becomes non-zero; setTime moves the read position and returns 1, or 0 when it cannot.
intptr_t winampGetExtendedRead_open(const char* fileName, int* size, int* bps, int* nch,
                                    int* srate);
intptr_t winampGetExtendedRead_openW(const wchar_t* fileName, int* size, int* bps, int* nch,
                                     int* srate);
size_t winampGetExtendedRead_getData(intptr_t handle, char* dest, size_t len, int* killswitch);
int winampGetExtendedRead_setTime(intptr_t handle, int milliseconds);
void winampGetExtendedRead_close(intptr_t handle);

} // extern "C"

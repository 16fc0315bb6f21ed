// The ALSA output module. The device is opened non-blocking and every call into ALSA is made
// under one mutex, so no caller ever waits on the device while holding it: the OutputThread
// (Write, CanWrite, IsPlaying) and the host's thread (Pause, Flush, the clock) only ever wait
// for each other's short calls. Frames that Write takes and the device cannot take yet wait in
// a small queue, so Write never blocks and never loses audio.
#include "alsa_output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "player.h"

using Clock = std::chrono::steady_clock;

constexpr uint32_t bufferTimeUs = 500000;
constexpr uint32_t periodTimeUs = 50000;
constexpr int32_t keepVolume = -666;
// A running device whose position has not moved for this long is taken as gone.
constexpr auto stallLimit = std::chrono::milliseconds(2000);
// Close plays what is left for at most the buffer's length and this much more.
constexpr auto drainGrace = std::chrono::milliseconds(1000);
// While audio remains, the OutputThread asks IsPlaying without pause: each answer takes this long.
constexpr auto playingPollInterval = std::chrono::milliseconds(5);
constexpr auto drainPollInterval = std::chrono::milliseconds(10);

struct AlsaOutput {
    std::mutex mutex;
    std::string device;
    snd_pcm_t* pcm;                  // nullptr while closed
    snd_pcm_uframes_t bufferFrames;  // the device's buffer
    bool canPause;                   // the device pauses in place; else its buffer is dropped
    bool paused;
    bool dropAtClose;
    bool holdAtOpen;                 // the next Open holds until a Flush
    bool holding;                    // no audio is taken until the next Flush
    int32_t volume;                  // 0 (silent) to 255 (as made), kept across playbacks
    int32_t baseMs;                  // the clock at the last Open or Flush
    uint64_t acceptedFrames;         // frames Write took since then
    std::vector<int16_t> queue;      // samples taken but not yet given to the device
    std::vector<int16_t> history;    // ring of the last bufferFrames frames given to the device
    uint64_t historyFrames;          // frames ever put into the ring: the ring's write position
    uint64_t watchedFrames;          // played frames when the device last moved
    Clock::time_point watchedSince;  // when it last moved (or was not expected to)
    std::string error;
    bool capturing;                  // ALSA's own messages are kept while opening
    std::string alsaMessage;         // the first of them
};

static AlsaOutput output{{}, defaultSoundDevice, nullptr, 0, false, false, false, false, false,
                         fullVolume, 0, 0, {}, {}, 0, 0, {}, {}, false, {}};

// ALSA prints its diagnostics to standard error, over the status line; they are kept while a
// device opens (to explain a failure) and dropped otherwise. ALSA calls this only from calls
// made under the mutex.
static void CaptureAlsaMessage(const char*, int, const char*, int, const char* format, ...) {
    if (!output.capturing || !output.alsaMessage.empty()) {
        return;
    }
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    output.alsaMessage = text;
}

static int32_t FramesToMs(uint64_t frames) {
    return static_cast<int32_t>(frames * 1000 / pcmSampleRate);
}

static uint64_t QueuedFrames() {
    return output.queue.size() / pcmChannels;
}

static void Fail(const std::string& what, int error) {
    if (output.error.empty()) {
        output.error = what + ": " + snd_strerror(error);
    }
}

static bool Failed() {
    return !output.error.empty();
}

// After an underrun or a suspend the device is made ready again; any other error ends playback.
static bool Recover(int error) {
    if (error == -EPIPE || error == -ESTRPIPE) {
        int result = snd_pcm_recover(output.pcm, error, 1);
        if (result == 0) {
            return true;
        }
        error = result;
    }
    Fail("the sound device failed", error);
    return false;
}

// Frames the device holds and has not played yet, at most what it was given since it was last
// made ready.
static uint64_t DeviceDelay() {
    snd_pcm_state_t state = snd_pcm_state(output.pcm);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED &&
        state != SND_PCM_STATE_PAUSED && state != SND_PCM_STATE_DRAINING) {
        return 0;
    }
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(output.pcm, &delay) < 0 || delay < 0) {
        return 0;
    }
    uint64_t given = output.acceptedFrames - QueuedFrames();
    return std::min(static_cast<uint64_t>(delay), given);
}

static uint64_t PlayedFrames() {
    return output.acceptedFrames - QueuedFrames() - DeviceDelay();
}

static void RememberGiven(const int16_t* samples, uint64_t frames) {
    for (uint64_t frame = 0; frame < frames; frame++) {
        uint64_t at = (output.historyFrames % output.bufferFrames) * pcmChannels;
        output.history[at] = samples[frame * pcmChannels];
        output.history[at + 1] = samples[frame * pcmChannels + 1];
        output.historyFrames += 1;
    }
}

// Gives the device as much of the queue as it takes now.
static void FeedDevice() {
    while (!output.queue.empty() && !output.paused && !Failed()) {
        snd_pcm_sframes_t written =
            snd_pcm_writei(output.pcm, output.queue.data(), QueuedFrames());
        if (written == -EAGAIN) {
            return;
        }
        if (written < 0) {
            if (!Recover(static_cast<int>(written))) {
                return;
            }
            continue;
        }
        RememberGiven(output.queue.data(), static_cast<uint64_t>(written));
        output.queue.erase(output.queue.begin(), output.queue.begin() + written * pcmChannels);
    }
}

// Brings the device's state up to date: recovers from an underrun (which is also how a stream
// that ran dry ends), notices a device that went away.
static void CheckDevice() {
    snd_pcm_state_t state = snd_pcm_state(output.pcm);
    if (state == SND_PCM_STATE_XRUN && !Recover(-EPIPE)) {
        return;
    }
    if (state == SND_PCM_STATE_SUSPENDED && !Recover(-ESTRPIPE)) {
        return;
    }
    if (state == SND_PCM_STATE_DISCONNECTED) {
        Fail("the sound device failed", -ENODEV);
        return;
    }
    snd_pcm_sframes_t room = snd_pcm_avail(output.pcm);
    if (room < 0 && !Recover(static_cast<int>(room))) {
        return;
    }
    FeedDevice();
}

// A running device that holds audio must move; one that does not within the limit counts as
// gone, so that playback ends instead of waiting for it forever.
static void WatchProgress() {
    Clock::time_point now = Clock::now();
    uint64_t played = PlayedFrames();
    bool running = snd_pcm_state(output.pcm) == SND_PCM_STATE_RUNNING && !output.paused &&
                   DeviceDelay() > 0;
    if (!running || played != output.watchedFrames) {
        output.watchedFrames = played;
        output.watchedSince = now;
    } else if (now - output.watchedSince > stallLimit && output.error.empty()) {
        output.error = "the sound device stopped playing";
    }
}

static int32_t CanWrite() {
    std::lock_guard<std::mutex> lock(output.mutex);
    // Holding, it takes nothing: the playback waits for its seek rather than running ahead.
    if (output.pcm == nullptr || Failed() || output.paused || output.holding) {
        return 0;
    }
    CheckDevice();
    WatchProgress();
    snd_pcm_sframes_t room = snd_pcm_avail(output.pcm);
    if (Failed() || room < 0) {
        return 0;
    }
    int64_t frames = room - static_cast<int64_t>(QueuedFrames());
    return static_cast<int32_t>(std::clamp<int64_t>(frames * pcmBytesPerFrame, 0, INT32_MAX));
}

// Volume is applied as the samples are taken: a change is heard after what is buffered.
static int16_t Scaled(int16_t sample) {
    return static_cast<int16_t>(sample * output.volume / fullVolume);
}

static int32_t Write(char* buffer, int32_t length) {
    std::lock_guard<std::mutex> lock(output.mutex);
    if (output.pcm == nullptr || Failed() || length <= 0) {
        return 0;
    }
    int32_t samples = length / pcmBytesPerFrame * pcmChannels;
    for (int32_t index = 0; index < samples; index++) {
        int16_t sample;
        std::memcpy(&sample, buffer + index * sizeof sample, sizeof sample);
        output.queue.push_back(Scaled(sample));
    }
    output.acceptedFrames += samples / pcmChannels;
    FeedDevice();
    return 0;
}

// A stream shorter than the start threshold, or the tail after a flush, would never start.
static void StartIfWaiting() {
    if (snd_pcm_state(output.pcm) == SND_PCM_STATE_PREPARED && DeviceDelay() > 0 &&
        !output.paused) {
        int result = snd_pcm_start(output.pcm);
        if (result < 0) {
            Recover(result);
        }
    }
}

// Audio remains while the queue or the device holds some; a paused device keeps it.
static bool AudioRemains() {
    CheckDevice();
    StartIfWaiting();
    WatchProgress();
    return !Failed() && QueuedFrames() + DeviceDelay() > 0;
}

static int32_t IsPlaying() {
    bool remains;
    {
        std::lock_guard<std::mutex> lock(output.mutex);
        remains = output.pcm != nullptr && AudioRemains();
    }
    if (remains) {
        std::this_thread::sleep_for(playingPollInterval);
    }
    return remains ? 1 : 0;
}

// A device that cannot pause drops its buffer; the frames it had not played go back to the
// front of the queue and are given to it again on resume.
static void PauseByDropping() {
    uint64_t unplayed = std::min<uint64_t>(DeviceDelay(), output.bufferFrames);
    snd_pcm_drop(output.pcm);
    int result = snd_pcm_prepare(output.pcm);
    if (result < 0) {
        Fail("the sound device failed", result);
        return;
    }
    std::vector<int16_t> again(unplayed * pcmChannels);
    for (uint64_t frame = 0; frame < unplayed; frame++) {
        uint64_t at = ((output.historyFrames - unplayed + frame) % output.bufferFrames) *
                      pcmChannels;
        again[frame * pcmChannels] = output.history[at];
        again[frame * pcmChannels + 1] = output.history[at + 1];
    }
    output.queue.insert(output.queue.begin(), again.begin(), again.end());
}

static void PauseDevice() {
    bool running = snd_pcm_state(output.pcm) == SND_PCM_STATE_RUNNING;
    if (!(output.canPause && running && snd_pcm_pause(output.pcm, 1) == 0)) {
        PauseByDropping();
    }
    output.paused = true;
}

static void ResumeDevice() {
    output.paused = false;
    if (snd_pcm_state(output.pcm) == SND_PCM_STATE_PAUSED) {
        int result = snd_pcm_pause(output.pcm, 0);
        if (result < 0) {
            Recover(result);
        }
    }
    FeedDevice();
    StartIfWaiting();
}

// Returns the pause state before the call.
static int32_t Pause(int32_t pause) {
    std::lock_guard<std::mutex> lock(output.mutex);
    bool was = output.paused;
    if (output.pcm != nullptr && !Failed() && (pause != 0) != was) {
        (pause != 0 ? PauseDevice : ResumeDevice)();
    }
    return was ? 1 : 0;
}

static void SetVolume(int32_t volume) {
    std::lock_guard<std::mutex> lock(output.mutex);
    if (volume != keepVolume) {
        output.volume = std::clamp(volume, 0, fullVolume);
    }
}

// Drops everything buffered; the clock restarts at timeMs. A paused output stays paused.
static void Flush(int32_t timeMs) {
    std::lock_guard<std::mutex> lock(output.mutex);
    output.queue.clear();
    output.acceptedFrames = 0;
    output.baseMs = timeMs;
    output.holding = false;
    if (output.pcm == nullptr || Failed()) {
        return;
    }
    snd_pcm_drop(output.pcm);
    int result = snd_pcm_prepare(output.pcm);
    if (result < 0) {
        Fail("the sound device failed", result);
    }
    output.watchedSince = Clock::now();
}

static int32_t GetOutputTime() {
    std::lock_guard<std::mutex> lock(output.mutex);
    uint64_t played = output.pcm == nullptr ? output.acceptedFrames : PlayedFrames();
    return output.baseMs + FramesToMs(played);
}

static int32_t GetWrittenTime() {
    std::lock_guard<std::mutex> lock(output.mutex);
    return output.baseMs + FramesToMs(output.acceptedFrames);
}

// The name before any arguments ("file" of "file:'x.raw',raw") must be defined in ALSA's
// configuration; telling this apart from a device that exists but cannot be opened names the
// fault precisely.
static bool DeviceNameDefined(const std::string& device) {
    std::string base = device.substr(0, device.find(':'));
    snd_config_t* node = nullptr;
    return snd_config_update() < 0 || snd_config == nullptr ||
           snd_config_search(snd_config, ("pcm." + base).c_str(), &node) == 0;
}

static bool OpenDevice() {
    output.capturing = true;
    output.alsaMessage.clear();
    int result = snd_pcm_open(&output.pcm, output.device.c_str(), SND_PCM_STREAM_PLAYBACK,
                              SND_PCM_NONBLOCK);
    output.capturing = false;
    if (result >= 0) {
        return true;
    }
    output.pcm = nullptr;
    if (result == -ENOENT && !DeviceNameDefined(output.device)) {
        output.error = "no such sound device in the ALSA configuration";
        return false;
    }
    Fail("cannot open the sound device", result);
    if (!output.alsaMessage.empty()) {
        output.error += " (" + output.alsaMessage + ")";
    }
    return false;
}

// 44,100 Hz, 16-bit stereo exactly, with about half a second of buffer.
static int ConfigureHardware(snd_pcm_hw_params_t* hardware) {
    snd_pcm_t* pcm = output.pcm;
    uint32_t bufferUs = bufferTimeUs;
    uint32_t periodUs = periodTimeUs;
    int result = snd_pcm_hw_params_any(pcm, hardware);
    result = result < 0 ? result
                        : snd_pcm_hw_params_set_access(pcm, hardware,
                                                       SND_PCM_ACCESS_RW_INTERLEAVED);
    result = result < 0 ? result
                        : snd_pcm_hw_params_set_format(pcm, hardware, SND_PCM_FORMAT_S16_LE);
    result = result < 0 ? result : snd_pcm_hw_params_set_channels(pcm, hardware, pcmChannels);
    result = result < 0 ? result : snd_pcm_hw_params_set_rate(pcm, hardware, pcmSampleRate, 0);
    result = result < 0 ? result
                        : snd_pcm_hw_params_set_buffer_time_near(pcm, hardware, &bufferUs,
                                                                 nullptr);
    result = result < 0 ? result
                        : snd_pcm_hw_params_set_period_time_near(pcm, hardware, &periodUs,
                                                                 nullptr);
    return result < 0 ? result : snd_pcm_hw_params(pcm, hardware);
}

// Starts once the buffer is half full: a writer of whole blocks may never fill it to the last
// frame. What the device plays past the end of the audio is silence, not stale samples.
static int ConfigureSoftware(snd_pcm_uframes_t periodFrames) {
    snd_pcm_t* pcm = output.pcm;
    snd_pcm_sw_params_t* software;
    snd_pcm_sw_params_alloca(&software);
    snd_pcm_uframes_t boundary = 0;
    int result = snd_pcm_sw_params_current(pcm, software);
    result = result < 0 ? result : snd_pcm_sw_params_get_boundary(software, &boundary);
    result = result < 0 ? result
                        : snd_pcm_sw_params_set_start_threshold(pcm, software,
                                                                output.bufferFrames / 2);
    result = result < 0 ? result : snd_pcm_sw_params_set_avail_min(pcm, software, periodFrames);
    result = result < 0 ? result : snd_pcm_sw_params_set_silence_threshold(pcm, software, 0);
    result = result < 0 ? result : snd_pcm_sw_params_set_silence_size(pcm, software, boundary);
    return result < 0 ? result : snd_pcm_sw_params(pcm, software);
}

static bool ConfigureDevice() {
    snd_pcm_hw_params_t* hardware;
    snd_pcm_hw_params_alloca(&hardware);
    int result = ConfigureHardware(hardware);
    if (result < 0) {
        Fail("the sound device does not take 44,100 Hz 16-bit stereo", result);
        return false;
    }
    snd_pcm_uframes_t periodFrames = 0;
    snd_pcm_hw_params_get_buffer_size(hardware, &output.bufferFrames);
    snd_pcm_hw_params_get_period_size(hardware, &periodFrames, nullptr);
    output.canPause = snd_pcm_hw_params_can_pause(hardware) != 0;
    result = ConfigureSoftware(periodFrames);
    if (result < 0) {
        Fail("cannot set up the sound device", result);
        return false;
    }
    return true;
}

static void CloseDevice() {
    if (output.pcm != nullptr) {
        snd_pcm_close(output.pcm);
        output.pcm = nullptr;
    }
}

static int32_t Open(int32_t rate, int32_t channels, int32_t bits, int32_t, int32_t) {
    std::lock_guard<std::mutex> lock(output.mutex);
    CloseDevice();
    output.error.clear();
    output.paused = false;
    output.dropAtClose = false;
    output.holding = output.holdAtOpen;
    output.baseMs = 0;
    output.acceptedFrames = 0;
    output.queue.clear();
    output.historyFrames = 0;
    if (rate != pcmSampleRate || channels != pcmChannels || bits != pcmBitsPerSample) {
        output.error = "the plug-in asked for an output format other than 44,100 Hz 16-bit stereo";
        return -1;
    }
    snd_lib_error_set_handler(CaptureAlsaMessage);
    if (!OpenDevice()) {
        return -1;
    }
    if (!ConfigureDevice()) {
        CloseDevice();
        return -1;
    }
    output.history.assign(output.bufferFrames * pcmChannels, 0);
    output.watchedSince = Clock::now();
    return FramesToMs(output.bufferFrames);
}

// Plays what is left, within a time limit so that a device that stopped cannot hold it.
static void Drain(std::unique_lock<std::mutex>& lock) {
    Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(FramesToMs(output.bufferFrames)) + drainGrace;
    while (AudioRemains() && !output.paused && Clock::now() < deadline) {
        lock.unlock();
        std::this_thread::sleep_for(drainPollInterval);
        lock.lock();
    }
}

static void Close() {
    std::unique_lock<std::mutex> lock(output.mutex);
    if (output.pcm != nullptr && !Failed() && !output.dropAtClose) {
        Drain(lock);
    }
    CloseDevice();
    output.queue.clear();
    output.paused = false;
}

static void Config(void*) {}
static void About(void*) {}
static void Init() {}
static void Quit() {}
// Balance is not offered: the plug-in's channels go out as they are made.
static void SetPan(int32_t) {}

static char outputDescription[] = "trvplay ALSA output";

static Out_Module alsaOutputModule = {
    .version = 0x10,
    .description = outputDescription,
    .id = 0,
    .hMainWindow = nullptr,
    .hDllInstance = nullptr,
    .Config = Config,
    .About = About,
    .Init = Init,
    .Quit = Quit,
    .Open = Open,
    .Close = Close,
    .Write = Write,
    .CanWrite = CanWrite,
    .IsPlaying = IsPlaying,
    .Pause = Pause,
    .SetVolume = SetVolume,
    .SetPan = SetPan,
    .Flush = Flush,
    .GetOutputTime = GetOutputTime,
    .GetWrittenTime = GetWrittenTime,
};

void PrepareAlsaOutput(const std::string& device) {
    std::lock_guard<std::mutex> lock(output.mutex);
    output.device = device;
}

Out_Module* AlsaOutputModule() {
    return &alsaOutputModule;
}

std::string AlsaOutputError() {
    std::lock_guard<std::mutex> lock(output.mutex);
    return output.error;
}

void DropAlsaOutputAtClose() {
    std::lock_guard<std::mutex> lock(output.mutex);
    output.dropAtClose = true;
}

void HoldAlsaOutputAtOpen(bool hold) {
    std::lock_guard<std::mutex> lock(output.mutex);
    output.holdAtOpen = hold;
}

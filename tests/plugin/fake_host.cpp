// The scripted host of the plug-in's tests: output module, visualisation and DSP stages that
// record each call and answer from the script in fakeHost.
#include "fake_host.h"

#include <chrono>

#include "host_wiring.h"
#include "platform/platform.h"

namespace trv {

// Each call the plug-in makes on its host goes through Record, which logs the name, arguments and
// buffer, may park the calling thread, and then wakes waiters; scripted answers come from fields
// of fakeHost. ConnectFakeHost resets records and script and wires the stages into the module, so
// a test calls it first, then sets the script with Script or HoldCall, plays, and inspects copies
// of the records. Records and script share one mutex, and one condition variable announces changes
// to either.
FakeHost fakeHost;

// Bounds WaitForHost only; a call parked in Record waits without limit until the test releases it.
constexpr auto hostWaitLimit = std::chrono::seconds(60);

// Waits inside the call while the script holds it.
static void Record(const char* name, std::vector<int32_t> arguments,
                   const void* buffer = nullptr) {
    std::unique_lock<std::mutex> lock(fakeHost.mutex);
    fakeHost.calls.push_back(HostCall{name, std::move(arguments), buffer});
    // Counting comes before the hold check, so holdNumber 1 matches the first call, and a parked
    // call is already visible in calls and counts.
    size_t number = ++fakeHost.counts[name];
    if (fakeHost.holdCall == name && fakeHost.holdNumber == number) {
        fakeHost.held = true;
        // Wakes WaitUntilHeld. The wait that follows gives up the mutex, without which the test
        // could neither see held nor clear holdCall.
        fakeHost.changed.notify_all();
        fakeHost.changed.wait(lock, [] { return fakeHost.holdCall.empty(); });
        fakeHost.held = false;
    }
    // Unlocking first keeps a woken waiter from blocking at once on the mutex this thread still
    // holds.
    lock.unlock();
    fakeHost.changed.notify_all();
}

// Takes a reference so that the load itself happens under the lock; a parameter by value would be
// read by the caller before the lock is taken.
static int32_t Read(const int32_t& field) {
    std::lock_guard<std::mutex> lock(fakeHost.mutex);
    return field;
}

static int32_t Open(int32_t rate, int32_t channels, int32_t bits, int32_t buffer,
                    int32_t preBuffer) {
    Record("Open", {rate, channels, bits, buffer, preBuffer});
    // The answer is read after Record returns, so a script change made while the call is held
    // still decides it.
    return Read(fakeHost.openResult);
}

static void Close() {
    Record("Close", {});
}

// An output module answers 0 when it took the bytes and non-zero when it could not.
static int32_t Write(char* buffer, int32_t length) {
    bool fails = false;
    {
        std::lock_guard<std::mutex> lock(fakeHost.mutex);
        // Record raises the count only later, hence the + 1. With failingWrite 3, writes 1 and 2
        // are kept and the third and later ones fail.
        size_t number = fakeHost.counts["Write"] + 1;
        fails = fakeHost.failingWrite != 0 && number >= static_cast<size_t>(fakeHost.failingWrite);
        if (!fails) {
            // Bytes are stored before Record announces the call, so whoever sees the Write counted
            // also finds its bytes, even while that Write is held.
            fakeHost.written.insert(fakeHost.written.end(), buffer, buffer + length);
        }
    }
    Record("Write", {length}, buffer);
    return fails ? 1 : 0;
}

static int32_t CanWrite() {
    Record("CanWrite", {});
    return Read(fakeHost.room);
}

static int32_t IsPlaying() {
    int32_t playing = 0;
    {
        std::lock_guard<std::mutex> lock(fakeHost.mutex);
        // Playing runs out poll by poll: playingPolls 2 answers 1, 1, then 0. The answer is fixed
        // before Record, so the logged argument matches what is returned even if the script
        // changes during a hold.
        if (fakeHost.playingPolls == playingForever) {
            playing = 1;
        } else if (fakeHost.playingPolls > 0) {
            fakeHost.playingPolls -= 1;
            playing = 1;
        }
    }
    Record("IsPlaying", {playing});
    return playing;
}

static int32_t Pause(int32_t pause) {
    Record("Pause", {pause});
    return 0;
}

static void SetVolume(int32_t volume) {
    Record("SetVolume", {volume});
}

static void SetPan(int32_t pan) {
    Record("SetPan", {pan});
}

static void Flush(int32_t timeMs) {
    Record("Flush", {timeMs});
}

static int32_t GetOutputTime() {
    Record("GetOutputTime", {});
    return Read(fakeHost.outputTime);
}

static int32_t GetWrittenTime() {
    Record("GetWrittenTime", {});
    return Read(fakeHost.writtenTime);
}

static void SetInfo(int32_t bitrate, int32_t rate, int32_t channels, int32_t synchronised) {
    Record("SetInfo", {bitrate, rate, channels, synchronised});
}

static void SAVSAInit(int32_t latency, int32_t rate) {
    Record("SAVSAInit", {latency, rate});
}

static void SAVSADeInit() {
    Record("SAVSADeInit", {});
}

static void SAAddPCMData(void* pcm, int32_t channels, int32_t bits, int32_t timeMs) {
    Record("SAAddPCMData", {channels, bits, timeMs}, pcm);
}

static void VSAAddPCMData(void* pcm, int32_t channels, int32_t bits, int32_t timeMs) {
    Record("VSAAddPCMData", {channels, bits, timeMs}, pcm);
}

static void VSASetInfo(int32_t rate, int32_t channels) {
    Record("VSASetInfo", {rate, channels});
}

static int32_t DspIsActive() {
    Record("dsp_isactive", {});
    return Read(fakeHost.dspActive);
}

// Doubles every frame in place, working from the end so that nothing is overwritten unread.
static int32_t DspDoSamples(int16_t* samples, int32_t frames, int32_t bits, int32_t channels,
                            int32_t rate) {
    Record("dsp_dosamples", {frames, bits, channels, rate}, samples);
    int32_t claim = Read(fakeHost.dspClaim);
    if (claim != 0) {
        return claim;
    }
    // With two frames, frame 1 is copied to frames 2 and 3 first, then frame 0 to frames 0 and 1.
    // Going upwards would overwrite frame 1 before it was read. The buffer must have room for
    // twice the frames, in 16-bit stereo.
    for (int32_t frame = frames - 1; frame >= 0; frame--) {
        for (int32_t copy = 0; copy < 2; copy++) {
            samples[4 * frame + 2 * copy] = samples[2 * frame];
            samples[4 * frame + 2 * copy + 1] = samples[2 * frame + 1];
        }
    }
    return 2 * frames;
}

static int32_t SAGetMode() {
    Record("SAGetMode", {});
    return 0;
}

static int32_t SAAdd(void*, int32_t, int32_t) {
    Record("SAAdd", {});
    return 0;
}

static int32_t VSAGetMode(int32_t*, int32_t*) {
    Record("VSAGetMode", {});
    return 0;
}

static int32_t VSAAdd(void*, int32_t) {
    Record("VSAAdd", {});
    return 0;
}

static char outputDescription[] = "scripted output";

// Config, About, Init and Quit are null, so this record serves only as long as nobody calls them.
static Out_Module fakeOutput = {
    .version = 0x10,
    .description = outputDescription,
    .id = 1,
    .hMainWindow = nullptr,
    .hDllInstance = nullptr,
    .Config = nullptr,
    .About = nullptr,
    .Init = nullptr,
    .Quit = nullptr,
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

// The order must match the members of HostStages. SAAddPCMData and VSAAddPCMData have the same
// signature, as do SAVSAInit and VSASetInfo, so the compiler would not notice a swap.
const HostStages recordingStages = {
    SetInfo,       SAVSAInit,  SAVSADeInit, SAAddPCMData, SAGetMode,   SAAdd,
    VSAAddPCMData, VSAGetMode, VSAAdd,      VSASetInfo,   DspIsActive, DspDoSamples,
};

In_Module* ConnectFakeHost() {
    if (fakeHost.window == nullptr) {
        fakeHost.window = CreateMessageWindow();
    }
    // The window outlives each test, so an end message left from an earlier playback would
    // otherwise satisfy EndMessageArrives at once.
    DrainWindow();
    {
        std::lock_guard<std::mutex> lock(fakeHost.mutex);
        fakeHost.calls.clear();
        fakeHost.counts.clear();
        fakeHost.written.clear();
        fakeHost.room = ampleRoom;
        fakeHost.playingPolls = 0;
        fakeHost.openResult = 0;
        fakeHost.dspActive = 0;
        fakeHost.dspClaim = 0;
        fakeHost.writtenTime = 0;
        fakeHost.outputTime = 0;
        fakeHost.holdCall.clear();
        fakeHost.holdNumber = 0;
        fakeHost.held = false;
        fakeHost.failingWrite = 0;
    }
    In_Module* module = winampGetInModule2();
    ConnectHost(module, fakeHost.window, nullptr, &fakeOutput, recordingStages);
    // The host calls Init once, before the first Play.
    static bool initialised = false;
    if (!initialised) {
        module->Init();
        initialised = true;
    }
    return module;
}

std::vector<HostCall> RecordedCalls() {
    std::lock_guard<std::mutex> lock(fakeHost.mutex);
    return fakeHost.calls;
}

std::vector<uint8_t> WrittenBytes() {
    std::lock_guard<std::mutex> lock(fakeHost.mutex);
    return fakeHost.written;
}

size_t CountCalls(const std::string& name) {
    std::lock_guard<std::mutex> lock(fakeHost.mutex);
    // A lookup with find adds no entry for a name that was never called.
    auto found = fakeHost.counts.find(name);
    return found == fakeHost.counts.end() ? 0 : found->second;
}

std::vector<HostCall> CallsNamed(const std::string& name) {
    std::lock_guard<std::mutex> lock(fakeHost.mutex);
    std::vector<HostCall> found;
    for (const HostCall& call : fakeHost.calls) {
        if (call.name == name) {
            found.push_back(call);
        }
    }
    return found;
}

// The predicate runs with the mutex held, so it must read fakeHost directly; CountCalls or
// RecordedCalls would lock the same mutex again.
bool WaitForHost(const std::function<bool()>& predicate) {
    std::unique_lock<std::mutex> lock(fakeHost.mutex);
    return fakeHost.changed.wait_for(lock, hostWaitLimit, predicate);
}

void Script(const std::function<void()>& change) {
    {
        std::lock_guard<std::mutex> lock(fakeHost.mutex);
        // The change also runs under the mutex and must not call the locking helpers.
        change();
    }
    fakeHost.changed.notify_all();
}

void HoldCall(const std::string& name, size_t number) {
    // Both fields change under one lock, so Record cannot pair the new name with the old number.
    // Calls count from the last ConnectFakeHost, not from here: a number already passed never
    // matches.
    Script([&] {
        fakeHost.holdCall = name;
        fakeHost.holdNumber = number;
    });
}

bool WaitUntilHeld() {
    return WaitForHost([] { return fakeHost.held; });
}

void ReleaseHeldCall() {
    // Does not wait for the parked thread to leave; held stays true until that thread runs again.
    Script([] { fakeHost.holdCall.clear(); });
}

bool EndMessageArrives(uint32_t timeoutMs) {
    uint32_t message = 0;
    // Other messages ahead of the end message are taken out and dropped; those behind it stay in
    // the window.
    while (WaitWindowMessage(fakeHost.window, timeoutMs, &message)) {
        if (message == WM_WA_MPEG_EOF) {
            return true;
        }
    }
    return false;
}

void DrainWindow() {
    uint32_t message = 0;
    while (WaitWindowMessage(fakeHost.window, 0, &message)) {
    }
}

} // namespace trv

// Rendering through the module record, as the media player plays a file: Play starts the
// plug-in's threads, which write into the output module lent here as fast as it takes PCM. The
// output's length is known before Play, from the library's Song, so that the file streams as the
// other renders do, with its header first (RF64 past 4 GiB), and nothing of it is held in
// memory. The output module keeps the PCM up to that length, cut exactly there, and then, or at
// the first write that fails, asks the main thread to Stop instead of letting the Song play on.
// A render from a start time seeks there as the player does, with SetOutputTime; until the
// plug-in flushes the output for that seek, the output module has no room, so nothing from
// before the start is ever written.
#include <algorithm>
#include <atomic>

#include "audio_file.h"
#include "platform/platform.h"

// Ours, posted by the output module; the plug-in posts WM_WA_MPEG_EOF at the Song's end.
constexpr uint32_t renderEndMessage = 0x0400 + 100;
// Writing to a file is instant: there is always room for far more than one block.
constexpr int32_t ampleRoom = 1 << 20;

struct PlaybackOutput {
    uint64_t limitBytes;                // PCM kept from the start
    void* window;                       // where renderEndMessage goes
    AudioFile file;                     // opened before Play
    uint64_t keptBytes;                 // PCM passed to the file so far
    std::atomic<uint64_t> writtenBytes; // PCM the plug-in wrote, for its clock
    std::atomic<bool> ended;            // the cut or a failure: the rest is not wanted
    bool awaitsSeek;                    // takes nothing until the seek's Flush
    std::atomic<bool> seekFlushed;      // the plug-in has flushed the output for the seek
};

static PlaybackOutput output;

static void EndRender() {
    if (!output.ended.exchange(true)) {
        trv::PostWindowMessage(output.window, renderEndMessage, 0, 0);
    }
}

static int32_t Open(int32_t rate, int32_t channels, int32_t bits, int32_t, int32_t) {
    if (rate != pcmSampleRate || channels != pcmChannels || bits != pcmBitsPerSample) {
        output.file.file.error = "the plug-in asked for an output format trvplay does not write";
        return -1;
    }
    if (output.limitBytes == 0) {
        EndRender();
    }
    return 0;
}

static int32_t Write(char* buffer, int32_t length) {
    if (length <= 0) {
        return 0;
    }
    output.writtenBytes += static_cast<uint64_t>(length);
    if (output.ended.load()) {
        return 0;
    }
    uint64_t count =
        std::min<uint64_t>(static_cast<uint64_t>(length), output.limitBytes - output.keptBytes);
    if (!WriteAudio(&output.file, reinterpret_cast<const uint8_t*>(buffer), count)) {
        EndRender();
        return 1;
    }
    output.keptBytes += count;
    if (output.keptBytes == output.limitBytes) {
        EndRender();
    }
    return 0;
}

static int32_t CanWrite() {
    return output.awaitsSeek && !output.seekFlushed.load() ? 0 : ampleRoom;
}

// What was written counts as played at once.
static int32_t IsPlaying() {
    return 0;
}

static int32_t WrittenMs() {
    return static_cast<int32_t>(output.writtenBytes.load() * 1000 /
                                (pcmSampleRate * pcmBytesPerFrame));
}

static void Close() {}
static void Config(void*) {}
static void About(void*) {}
static void Init() {}
static void Quit() {}
static int32_t Pause(int32_t) {
    return 0;
}
static void SetVolume(int32_t) {}
static void SetPan(int32_t) {}
// Nothing was taken before the seek, so there is nothing to drop.
static void Flush(int32_t) {
    output.seekFlushed = true;
}

static char outputDescription[] = "trvplay file writer";

static Out_Module outputModule = {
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
    .GetOutputTime = WrittenMs,
    .GetWrittenTime = WrittenMs,
};

Out_Module* PlaybackOutputModule() {
    return &outputModule;
}

// A message left from an earlier playback (an end posted just before its Stop) must not end
// this one.
static void DropPendingMessages(void* window) {
    uint32_t message = 0;
    while (trv::WaitWindowMessage(window, 0, &message)) {
    }
}

static void WaitForEnd(void* window) {
    uint32_t message = 0;
    while (message != WM_WA_MPEG_EOF && message != renderEndMessage) {
        trv::WaitWindowMessage(window, trv::waitForever, &message);
    }
}

static bool Fail(const std::string& file, const std::string& reason, std::string* errorFile,
                 std::string* error) {
    *errorFile = file;
    *error = reason;
    return false;
}

bool RenderThroughPlayback(const PluginHost& host, const RenderJob& job, std::string* errorFile,
                           std::string* error) {
    uint64_t songFrames = 0;
    if (!SongFramesOf(*job.score, &songFrames, error)) {
        return Fail(job.score->name, *error, errorFile, error);
    }
    uint64_t startFrame =
        job.startMs == noStart ? 0 : FrameAtMilliseconds(static_cast<uint64_t>(job.startMs));
    uint64_t endFrame = std::min(job.endFrame, songFrames);
    uint64_t keptFrames = endFrame - std::min(endFrame, startFrame);
    output.limitBytes = keptFrames * pcmBytesPerFrame;
    output.window = host.window;
    job.progress->totalFrames = keptFrames;
    output.keptBytes = 0;
    output.writtenBytes = 0;
    output.ended = false;
    output.awaitsSeek = job.startMs != noStart;
    output.seekFlushed = false;
    if (!OpenAudioFile(&output.file, job.target, *job.audio, keptFrames, PcmPieces::small,
                       job.progress)) {
        return Fail(job.target, output.file.file.error, errorFile, error);
    }
    DropPendingMessages(host.window);
    if (host.module->Play(job.score->path.c_str()) != 0) {
        AbandonAudioFile(&output.file);
        bool outputFailed = !output.file.file.error.empty();
        return Fail(outputFailed ? job.target : job.score->name,
                    outputFailed ? output.file.file.error : doesNotPlayReason, errorFile, error);
    }
    if (job.startMs != noStart) {
        host.module->SetOutputTime(job.startMs);
    }
    WaitForEnd(host.window);
    host.module->Stop();
    if (!FinishAudioFile(&output.file)) {
        return Fail(job.target, output.file.file.error, errorFile, error);
    }
    return true;
}

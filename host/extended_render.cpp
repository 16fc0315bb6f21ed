// Rendering through the extended read, as the media player's converter reads a file: the plug-in
// hands out PCM through handles, with no playback thread and no block hand-off. Each reading
// thread has a handle of its own; a stretch starts on a 10 ms boundary from the output's start,
// where setTime lands exactly, so setTime's int milliseconds reach no stretch past 24 days.
// The handles are opened and closed on the main thread.
#include <algorithm>
#include <memory>
#include <vector>

#include "stretch_render.h"

namespace {

class HandleReader : public StretchReader {
public:
    HandleReader(const ExtendedRead& read, intptr_t handle, uint64_t startMs)
        : read_(read), handle_(handle), startMs_(startMs) {}
    ~HandleReader() override {
        read_.close(handle_);
    }
    HandleReader(const HandleReader&) = delete;
    HandleReader& operator=(const HandleReader&) = delete;

    bool Seek(uint64_t stretch) override {
        uint64_t ms = startMs_ + stretch * stretchMs;
        return ms <= INT32_MAX && read_.setTime(handle_, static_cast<int>(ms)) != 0;
    }

    bool Read(uint8_t* buffer, uint64_t frames, int* stop) override {
        size_t bytes = static_cast<size_t>(frames) * pcmBytesPerFrame;
        size_t done = 0;
        while (done < bytes) {
            size_t got =
                read_.getData(handle_, reinterpret_cast<char*>(buffer) + done, bytes - done, stop);
            if (got == 0) {
                return false;
            }
            done += got;
        }
        return true;
    }

private:
    const ExtendedRead& read_;
    intptr_t handle_;
    uint64_t startMs_;
};

} // namespace

// The exact frames of a Song whose PCM does not fit the size open reports: GetFileInfo's length
// in ms puts the handle within 45 frames of the end, and the rest is read.
static bool CountFrames(const PluginHost& host, const ExtendedRead& read, intptr_t handle,
                        const std::string& path, uint64_t* frames) {
    int32_t lengthMs = -1;
    host.module->GetFileInfo(path.c_str(), nullptr, &lengthMs);
    if (lengthMs < 0 || read.setTime(handle, lengthMs) == 0) {
        return false;
    }
    uint8_t rest[64 * pcmBytesPerFrame];
    size_t got = 0;
    size_t more;
    char* restBytes = reinterpret_cast<char*>(rest);
    while ((more = read.getData(handle, restBytes, sizeof rest, nullptr)) != 0) {
        got += more;
    }
    *frames = FrameAtMilliseconds(static_cast<uint64_t>(lengthMs)) + got / pcmBytesPerFrame;
    return read.setTime(handle, 0) != 0;
}

// The Song's frames and the first handle on it, in the format trvplay writes; 0 after *error
// was set.
static intptr_t OpenSong(const PluginHost& host, const ScoreFile& score, uint64_t* frames,
                         std::string* error) {
    const ExtendedRead& read = host.extendedRead;
    if (read.open == nullptr) {
        *error = "the plug-in has no extended read; render it with --playback";
        return 0;
    }
    int size = -1, bps = 0, nch = 0, srate = 0;
    intptr_t handle = read.open(score.path.c_str(), &size, &bps, &nch, &srate);
    if (handle == 0) {
        *error = doesNotPlayReason;
        return 0;
    }
    *frames = static_cast<uint64_t>(size) / pcmBytesPerFrame;
    if (bps != pcmBitsPerSample || nch != pcmChannels || srate != pcmSampleRate) {
        *error = "the plug-in reads it in a format trvplay does not write";
    } else if (size < 0 && !CountFrames(host, read, handle, score.path, frames)) {
        *error = doesNotPlayReason;
    } else {
        return handle;
    }
    read.close(handle);
    return 0;
}

bool RenderThroughExtendedRead(const PluginHost& host, const RenderJob& job,
                               std::string* errorFile, std::string* error) {
    const ExtendedRead& read = host.extendedRead;
    uint64_t songFrames = 0;
    intptr_t first = OpenSong(host, *job.score, &songFrames, error);
    if (first == 0) {
        *errorFile = job.score->name;
        return false;
    }
    uint64_t startMs = job.startMs == noStart ? 0 : static_cast<uint64_t>(job.startMs);
    uint64_t startFrame = FrameAtMilliseconds(startMs);
    uint64_t endFrame = std::min(songFrames, job.endFrame);
    uint64_t frames = endFrame > startFrame ? endFrame - startFrame : 0;
    uint64_t jobs = std::clamp<uint64_t>((frames + stretchFrames - 1) / stretchFrames, 1, job.jobs);
    // Opening one more handle on a file costs little: the handles share its load.
    std::vector<std::unique_ptr<HandleReader>> readers;
    readers.push_back(std::make_unique<HandleReader>(read, first, startMs));
    while (readers.size() < jobs) {
        intptr_t handle = read.open(job.score->path.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (handle == 0) {
            return FailRender(errorFile, error, job.score->name,
                        "could not be opened again to read it on more threads");
        }
        readers.push_back(std::make_unique<HandleReader>(read, handle, startMs));
    }
    std::vector<StretchReader*> places;
    for (const std::unique_ptr<HandleReader>& reader : readers) {
        places.push_back(reader.get());
    }
    return WriteJobOutput(places, job, startFrame, frames, errorFile, error);
}

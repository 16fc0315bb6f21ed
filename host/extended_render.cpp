// Rendering through the extended read, as the media player's converter reads a file: the plug-in
// hands out PCM through handles, with no playback thread and no block hand-off. The Song is cut
// into stretches of one second from the start (--from or the Song's first frame), each starting
// on a 10 ms boundary, where setTime lands exactly;
// job.jobs threads each read through a handle of their own, taking the next stretch as they
// finish one, and the main thread writes the stretches in order as they complete. A ring of a
// few stretches per thread bounds the memory, so the output streams at any length; the WAV
// header comes first, from the length known before anything is rendered.
//
// While the threads render, none of them has the system map or unmap address space, which
// stalls every thread of the process: the handles are opened and closed on the main thread, the
// threads are the platform's (whose start allocates nothing on the new thread), and the ring is
// one block allocated beforehand and left uninitialised, so that each reader faults in the
// pages it renders into, on its own core.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio_file.h"
#include "platform/platform.h"

constexpr uint64_t stretchMs = 1000;
constexpr uint64_t stretchFrames = pcmSampleRate * stretchMs / 1000;
constexpr size_t stretchBytes = stretchFrames * pcmBytesPerFrame;
// Stretches that may wait, rendered, for the writer: per reading thread, and at most in all
// (64 MB), so that the memory stays bounded whatever --jobs is; readers beyond what the ring
// holds wait for room.
constexpr uint64_t stretchesInFlightPerJob = 3;
constexpr uint64_t mostStretchesInFlight = 360;

constexpr uint64_t noStretch = UINT64_MAX;

struct SongStretches {
    uint64_t startMs; // where the first stretch starts
    uint64_t frames;  // frames to write from there
    uint64_t count;   // stretches; the last may be short
};

static uint64_t StretchFrames(const SongStretches& song, uint64_t stretch) {
    uint64_t start = stretch * stretchFrames;
    return std::min(stretchFrames, song.frames - start);
}

// setTime takes an int: a stretch past 24 days cannot be reached.
static bool PlaceAtStretch(const ExtendedRead& read, intptr_t handle, const SongStretches& song,
                           uint64_t stretch) {
    uint64_t ms = song.startMs + stretch * stretchMs;
    return ms <= INT32_MAX && read.setTime(handle, static_cast<int>(ms)) != 0;
}

// Reads exactly bytes into buffer through the handle; false when the PCM ended early or the
// read was told to stop.
static bool ReadStretch(const ExtendedRead& read, intptr_t handle, uint8_t* buffer, size_t bytes,
                        int* killswitch) {
    size_t done = 0;
    while (done < bytes) {
        size_t got = read.getData(handle, reinterpret_cast<char*>(buffer) + done, bytes - done,
                                  killswitch);
        if (got == 0) {
            return false;
        }
        done += got;
    }
    return true;
}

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

// One thread: everything from its first handle to the end, through one buffer.
static bool WriteInOrder(const ExtendedRead& read, intptr_t handle, const SongStretches& song,
                         AudioFile* file) {
    std::vector<uint8_t> buffer(stretchBytes);
    if (song.startMs > 0 && song.count > 0 && !PlaceAtStretch(read, handle, song, 0)) {
        file->file.error = "the plug-in cannot start its PCM there";
        return false;
    }
    for (uint64_t stretch = 0; stretch < song.count; ++stretch) {
        size_t bytes = StretchFrames(song, stretch) * pcmBytesPerFrame;
        if (!ReadStretch(read, handle, buffer.data(), bytes, nullptr)) {
            file->file.error = "the plug-in's PCM ended before the length it announced";
            return false;
        }
        if (!WriteAudio(file, buffer.data(), bytes)) {
            return false;
        }
    }
    return true;
}

// The stretches between the reading threads and the writer: stretch s waits in slot s % slots.
struct StretchRing {
    std::mutex lock;
    // Each side wakes only the other: a reader when a slot is free, the writer when a stretch
    // is read, so that a writer busy encoding is not held up by every reader waking at once.
    std::condition_variable slotFreed;
    std::condition_variable stretchRead;
    uint64_t nextToRead = 0;    // the next stretch a reader takes
    uint64_t written = 0;       // stretches the writer has written
    size_t slotCount = 0;
    std::unique_ptr<uint8_t[]> slots;   // slotCount x stretchBytes, uninitialised
    std::vector<uint64_t> readyStretch; // the stretch a slot holds, once read; noStretch before
    bool failed = false;        // a read or the writer failed: everybody stops
    int killswitch = 0;         // tells the plug-in to stop a read at once
};

static uint8_t* SlotOf(const StretchRing& ring, uint64_t stretch) {
    return ring.slots.get() + stretch % ring.slotCount * stretchBytes;
}

static void StopAll(StretchRing* ring) {
    std::atomic_ref<int>(ring->killswitch).store(1);
    ring->failed = true;
    ring->slotFreed.notify_all();
    ring->stretchRead.notify_all();
}

// A reading thread: takes stretches in turn, moves its handle with setTime where the stretch
// does not follow the last one it read, and hands each one to the writer.
static void ReadStretches(const ExtendedRead& read, intptr_t handle, const SongStretches& song,
                          StretchRing* ring) {
    // The stretch the handle stands at: a new handle stands at the Song's start.
    uint64_t position = song.startMs == 0 ? 0 : noStretch;
    size_t slotCount = ring->slotCount;
    for (;;) {
        uint64_t stretch;
        {
            std::unique_lock<std::mutex> hold(ring->lock);
            ring->slotFreed.wait(hold, [&] {
                return ring->failed || ring->nextToRead >= song.count ||
                       ring->nextToRead < ring->written + slotCount;
            });
            if (ring->failed || ring->nextToRead >= song.count) {
                return;
            }
            stretch = ring->nextToRead++;
            if (ring->nextToRead == song.count) {
                ring->slotFreed.notify_all(); // the others waiting for a slot have nothing to read
            }
        }
        bool placed = stretch == position || PlaceAtStretch(read, handle, song, stretch);
        size_t bytes = StretchFrames(song, stretch) * pcmBytesPerFrame;
        bool complete =
            placed && ReadStretch(read, handle, SlotOf(*ring, stretch), bytes, &ring->killswitch);
        position = stretch + 1;
        std::lock_guard<std::mutex> hold(ring->lock);
        if (!complete) {
            StopAll(ring);
            return;
        }
        ring->readyStretch[stretch % slotCount] = stretch;
        ring->stretchRead.notify_one();
    }
}

// The writer: each stretch in order, as soon as it is read.
static bool WriteStretches(const SongStretches& song, StretchRing* ring, AudioFile* file) {
    size_t slotCount = ring->slotCount;
    for (uint64_t stretch = 0; stretch < song.count; ++stretch) {
        size_t slot = stretch % slotCount;
        {
            std::unique_lock<std::mutex> hold(ring->lock);
            ring->stretchRead.wait(
                hold, [&] { return ring->failed || ring->readyStretch[slot] == stretch; });
            if (ring->failed) {
                file->file.error = "the plug-in's PCM ended before the length it announced";
                return false;
            }
        }
        size_t bytes = StretchFrames(song, stretch) * pcmBytesPerFrame;
        bool written = WriteAudio(file, SlotOf(*ring, stretch), bytes);
        std::lock_guard<std::mutex> hold(ring->lock);
        if (!written) {
            StopAll(ring);
            return false;
        }
        ring->readyStretch[slot] = noStretch;
        ring->written = stretch + 1;
        ring->slotFreed.notify_one();
    }
    return true;
}

// What a reading thread is started with.
struct ReaderStart {
    const ExtendedRead* read;
    intptr_t handle;
    const SongStretches* song;
    StretchRing* ring;
};

static uint32_t RunReader(void* argument) {
    const ReaderStart* start = static_cast<const ReaderStart*>(argument);
    ReadStretches(*start->read, start->handle, *start->song, start->ring);
    return 0;
}

// A thread per handle reads; false with file->error set when the PCM did not come to the end.
static bool WriteInParallel(const ExtendedRead& read, const std::vector<intptr_t>& handles,
                            const SongStretches& song, AudioFile* file) {
    StretchRing ring;
    ring.slotCount = static_cast<size_t>(
        std::min<uint64_t>(handles.size() * stretchesInFlightPerJob, mostStretchesInFlight));
    ring.slots = std::make_unique_for_overwrite<uint8_t[]>(ring.slotCount * stretchBytes);
    ring.readyStretch.assign(ring.slotCount, noStretch);
    std::vector<ReaderStart> starts;
    for (intptr_t handle : handles) {
        starts.push_back(ReaderStart{&read, handle, &song, &ring});
    }
    // Nothing is allocated once a thread runs: memory running out then would leave it reading
    // a ring that is gone.
    std::vector<trv::PlatformThread*> readers;
    readers.reserve(starts.size());
    for (ReaderStart& start : starts) {
        trv::PlatformThread* reader = trv::StartThread(RunReader, &start);
        if (reader != nullptr) {
            readers.push_back(reader); // the others take the stretches of one that did not start
        }
    }
    if (readers.empty()) {
        file->file.error = "no thread could be started to read the PCM";
        return false;
    }
    bool written = WriteStretches(song, &ring, file);
    for (trv::PlatformThread* reader : readers) {
        trv::JoinThread(reader);
    }
    return written;
}

// jobs - 1 handles more beside the first, all open for the whole render; false when one could
// not be opened. Opening one more handle on a file costs little: the handles share its load.
static bool OpenMoreHandles(const ExtendedRead& read, const std::string& path, uint32_t jobs,
                            std::vector<intptr_t>* handles) {
    while (handles->size() < jobs) {
        intptr_t handle = read.open(path.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (handle == 0) {
            return false;
        }
        handles->push_back(handle);
    }
    return true;
}

static void CloseHandles(const ExtendedRead& read, const std::vector<intptr_t>& handles) {
    for (intptr_t handle : handles) {
        read.close(handle);
    }
}

static bool Fail(std::string* errorFile, std::string* error, const std::string& file,
                 const std::string& reason) {
    *errorFile = file;
    *error = reason;
    return false;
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

bool MeasureSong(const PluginHost& host, const ScoreFile& score, uint64_t* frames,
                 std::string* error) {
    intptr_t handle = OpenSong(host, score, frames, error);
    if (handle != 0) {
        host.extendedRead.close(handle);
    }
    return handle != 0;
}

bool RenderThroughExtendedRead(const PluginHost& host, const RenderJob& job,
                               std::string* errorFile, std::string* error) {
    const ExtendedRead& read = host.extendedRead;
    const std::string& path = job.score->path;
    uint64_t songFrames = 0;
    intptr_t first = OpenSong(host, *job.score, &songFrames, error);
    if (first == 0) {
        *errorFile = job.score->name;
        return false;
    }
    SongStretches song{job.startMs == noStart ? 0 : static_cast<uint64_t>(job.startMs), 0, 0};
    uint64_t startFrame = FrameAtMilliseconds(song.startMs);
    uint64_t endFrame = std::min(songFrames, job.endFrame);
    song.frames = endFrame > startFrame ? endFrame - startFrame : 0;
    song.count = (song.frames + stretchFrames - 1) / stretchFrames;
    uint32_t jobs = static_cast<uint32_t>(std::min<uint64_t>(job.jobs, song.count));
    std::vector<intptr_t> handles{first};
    if (!OpenMoreHandles(read, path, jobs, &handles)) {
        CloseHandles(read, handles);
        return Fail(errorFile, error, job.score->name,
                    "could not be opened again to read it on more threads");
    }
    AudioFile file;
    if (!OpenAudioFile(&file, job.target, *job.audio, song.frames, PcmPieces::large,
                       job.progress)) {
        CloseHandles(read, handles);
        return Fail(errorFile, error, job.target, file.file.error);
    }
    // An encoder takes a core of its own: one reading thread renders while it encodes.
    bool inOrder = handles.size() == 1 && !IsEncoded(job.audio->format);
    bool written = inOrder ? WriteInOrder(read, first, song, &file)
                           : WriteInParallel(read, handles, song, &file);
    CloseHandles(read, handles);
    if (!written) {
        AbandonAudioFile(&file);
        return Fail(errorFile, error, job.target, file.file.error);
    }
    if (!FinishAudioFile(&file)) {
        return Fail(errorFile, error, job.target, file.file.error);
    }
    return true;
}

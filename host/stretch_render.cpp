// The stretches of a render between its readers and its writer. Each reading thread takes the
// next stretch as it finishes one and moves its reader only where the stretch does not follow
// the last one it read; the main thread writes the stretches in order as they complete. A ring
// of a few stretches per thread, bounded in all, bounds the memory, so that the output streams
// at any length and for any number of threads.
//
// While the threads render, none of them has the system map or unmap address space, which
// stalls every thread of the process: the readers are made and freed on the main thread, the
// threads are the platform's (whose start allocates nothing on the new thread), and the ring is
// one block allocated beforehand and left uninitialised, so that each reader faults in the
// pages it renders into, on its own core.
#include "stretch_render.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"

constexpr size_t stretchBytes = stretchFrames * pcmBytesPerFrame;
// Stretches that may wait, rendered, for the writer: per reading thread, and at most in all
// (64 MB), so that the memory stays bounded whatever --jobs is; readers beyond what the ring
// holds wait for room.
constexpr uint64_t stretchesInFlightPerJob = 3;
constexpr uint64_t mostStretchesInFlight = 360;
constexpr uint64_t noStretch = UINT64_MAX;
constexpr char endedEarly[] = "the PCM ended before the length it announced";

struct StretchPlan {
    uint64_t frames; // frames to write from the first stretch's start
    uint64_t count;  // stretches; the last may be short
};

static uint64_t FramesOf(const StretchPlan& plan, uint64_t stretch) {
    return std::min(stretchFrames, plan.frames - stretch * stretchFrames);
}

// One reader on this thread: everything through one buffer.
static bool WriteInOrder(StretchReader* reader, bool readerAtFirst, const StretchPlan& plan,
                         AudioFile* file) {
    std::vector<uint8_t> buffer(stretchBytes);
    if (!readerAtFirst && plan.count > 0 && !reader->Seek(0)) {
        file->file.error = "the PCM cannot be started there";
        return false;
    }
    for (uint64_t stretch = 0; stretch < plan.count; ++stretch) {
        uint64_t frames = FramesOf(plan, stretch);
        if (!reader->Read(buffer.data(), frames, nullptr)) {
            file->file.error = endedEarly;
            return false;
        }
        if (!WriteAudio(file, buffer.data(), frames * pcmBytesPerFrame)) {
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
    int killswitch = 0;         // tells a read to stop at once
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

// What a reading thread is started with.
struct ReaderStart {
    StretchReader* reader;
    bool readerAtFirst;
    const StretchPlan* plan;
    StretchRing* ring;
};

// A reading thread: takes stretches in turn and hands each one to the writer.
static uint32_t ReadStretches(void* argument) {
    const ReaderStart& start = *static_cast<const ReaderStart*>(argument);
    StretchRing* ring = start.ring;
    const StretchPlan& plan = *start.plan;
    uint64_t position = start.readerAtFirst ? 0 : noStretch;
    size_t slotCount = ring->slotCount;
    for (;;) {
        uint64_t stretch;
        {
            std::unique_lock<std::mutex> hold(ring->lock);
            ring->slotFreed.wait(hold, [&] {
                return ring->failed || ring->nextToRead >= plan.count ||
                       ring->nextToRead < ring->written + slotCount;
            });
            if (ring->failed || ring->nextToRead >= plan.count) {
                return 0;
            }
            stretch = ring->nextToRead++;
            if (ring->nextToRead == plan.count) {
                ring->slotFreed.notify_all(); // the others waiting for a slot have nothing to read
            }
        }
        bool placed = stretch == position || start.reader->Seek(stretch);
        bool complete = placed && start.reader->Read(SlotOf(*ring, stretch),
                                                     FramesOf(plan, stretch), &ring->killswitch);
        position = stretch + 1;
        std::lock_guard<std::mutex> hold(ring->lock);
        if (!complete) {
            StopAll(ring);
            return 0;
        }
        ring->readyStretch[stretch % slotCount] = stretch;
        ring->stretchRead.notify_one();
    }
}

// The writer: each stretch in order, as soon as it is read.
static bool WriteRing(const StretchPlan& plan, StretchRing* ring, AudioFile* file) {
    size_t slotCount = ring->slotCount;
    for (uint64_t stretch = 0; stretch < plan.count; ++stretch) {
        size_t slot = stretch % slotCount;
        {
            std::unique_lock<std::mutex> hold(ring->lock);
            ring->stretchRead.wait(
                hold, [&] { return ring->failed || ring->readyStretch[slot] == stretch; });
            if (ring->failed) {
                file->file.error = endedEarly;
                return false;
            }
        }
        bool written = WriteAudio(file, SlotOf(*ring, stretch),
                                  FramesOf(plan, stretch) * pcmBytesPerFrame);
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

// A thread per reader; the others take the stretches of one that did not start.
static bool WriteInParallel(std::span<StretchReader* const> readers, bool readersAtFirst,
                            const StretchPlan& plan, AudioFile* file) {
    StretchRing ring;
    ring.slotCount = static_cast<size_t>(
        std::min<uint64_t>(readers.size() * stretchesInFlightPerJob, mostStretchesInFlight));
    ring.slots = std::make_unique_for_overwrite<uint8_t[]>(ring.slotCount * stretchBytes);
    ring.readyStretch.assign(ring.slotCount, noStretch);
    std::vector<ReaderStart> starts;
    for (StretchReader* reader : readers) {
        starts.push_back(ReaderStart{reader, readersAtFirst, &plan, &ring});
    }
    // Nothing is allocated once a thread runs: memory running out then would leave it reading
    // a ring that is gone.
    std::vector<trv::PlatformThread*> threads;
    threads.reserve(starts.size());
    for (ReaderStart& start : starts) {
        trv::PlatformThread* thread = trv::StartThread(ReadStretches, &start);
        if (thread != nullptr) {
            threads.push_back(thread);
        }
    }
    if (threads.empty()) {
        file->file.error = "no thread could be started to read the PCM";
        return false;
    }
    bool written = WriteRing(plan, &ring, file);
    for (trv::PlatformThread* thread : threads) {
        trv::JoinThread(thread);
    }
    return written;
}

bool WriteStretches(std::span<StretchReader* const> readers, bool readersAtFirst, uint64_t frames,
                    bool inOrder, AudioFile* file) {
    StretchPlan plan{frames, (frames + stretchFrames - 1) / stretchFrames};
    return inOrder ? WriteInOrder(readers.front(), readersAtFirst, plan, file)
                   : WriteInParallel(readers, readersAtFirst, plan, file);
}

bool WriteJobOutput(std::span<StretchReader* const> readers, const RenderJob& job,
                    uint64_t startFrame, uint64_t frames, std::string* errorFile,
                    std::string* error) {
    AudioFile file;
    if (!OpenAudioFile(&file, job.target, *job.audio, frames, PcmPieces::large, job.progress)) {
        return FailRender(errorFile, error, job.target, file.file.error);
    }
    // An encoder takes a core of its own: one reading thread renders while it encodes.
    bool inOrder = readers.size() == 1 && !IsEncoded(job.audio->format);
    if (!WriteStretches(readers, startFrame == 0, frames, inOrder, &file)) {
        AbandonAudioFile(&file);
        return FailRender(errorFile, error, job.target, file.file.error);
    }
    if (!FinishAudioFile(&file)) {
        return FailRender(errorFile, error, job.target, file.file.error);
    }
    return true;
}

bool FailRender(std::string* errorFile, std::string* error, const std::string& file,
                const std::string& reason) {
    *errorFile = file;
    *error = reason;
    return false;
}

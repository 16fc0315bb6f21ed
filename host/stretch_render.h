// A Song's PCM read in stretches of one second from the output's first frame, by readers that
// each stand at a place of their own in the Song, and written in order as the stretches
// complete: one reader reads on the writing thread, several each on a thread of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "audio_file.h"

constexpr uint64_t stretchMs = 1000;
constexpr uint64_t stretchFrames = pcmSampleRate * stretchMs / 1000;

// One place in the Song: a plug-in's read handle or a library's player.
class StretchReader {
public:
    virtual ~StretchReader() = default;
    // Puts the reader at the first frame of the stretch; false when it cannot get there.
    virtual bool Seek(uint64_t stretch) = 0;
    // Exactly frames frames from where it stands into buffer; false when the PCM ended early
    // or *stop became non-zero (stop may be nullptr).
    virtual bool Read(uint8_t* buffer, uint64_t frames, int* stop) = 0;
};

// The frames from the first stretch's start on, through the readers; readersAtFirst says that
// they stand at the first stretch already. inOrder reads on this thread through the first
// reader alone. False with file->file.error set.
bool WriteStretches(std::span<StretchReader* const> readers, bool readersAtFirst, uint64_t frames,
                    bool inOrder, AudioFile* file);

// The whole output of a job: opens its target for frames frames, writes the stretches from
// startFrame through the readers (which stand at startFrame) and completes the file, which
// appears only then. False with *errorFile and *error set.
struct RenderJob;
bool WriteJobOutput(std::span<StretchReader* const> readers, const RenderJob& job,
                    uint64_t startFrame, uint64_t frames, std::string* errorFile,
                    std::string* error);

// Sets *errorFile and *error and returns false: the failure of a render.
bool FailRender(std::string* errorFile, std::string* error, const std::string& file,
                const std::string& reason);

// The fixed quantities of the system: the output format, the sizes of a Song's parts and of the
// synthesizer's tables. Each is defined here once; nothing copies them into records.
#pragma once

#include <cstdint>

namespace trv {

// The output format: 16-bit stereo at 44,100 Hz, the left sample of each frame first.
constexpr int32_t sampleRate = 44100;
constexpr int32_t channelCount = 2;
constexpr int32_t bitsPerSample = 16;
constexpr int32_t bytesPerFrame = channelCount * bitsPerSample / 8;
constexpr int32_t baseRate = 11025;
constexpr int32_t rateMultiple = sampleRate / baseRate; // 4: output samples per base sample
constexpr int32_t framesPerTenMs = sampleRate / 100;    // 441: every 10 ms is a whole frame
// 1411, as hosts show the bitrate.
constexpr int32_t kilobitsPerSecond = sampleRate * bytesPerFrame * 8 / 1000;

// PCM travels in blocks of 576 frames; the last block of a Song may be shorter.
constexpr int32_t blockFrames = 576;
constexpr int32_t blockSamples = blockFrames * channelCount;
constexpr int32_t blockBytes = blockFrames * bytesPerFrame;

// A Song's parts.
constexpr int32_t voiceCount = 16;      // voices 0..15 (what the score writes to)
constexpr int32_t slotCount = 16;       // slots 0..15 (oscillators; even left, odd right)
constexpr int32_t instrumentCount = 16; // Instruments A..P
constexpr int32_t ticksPerWhole = 192;
constexpr int32_t tempoCount = 128;     // tempo 1..127 indexes the step table; 0 is never used
constexpr int32_t pitchCount = 89;      // 0 rest, 1..72 semitones, 73..88 percussion
constexpr int32_t levelCount = 256;     // level indices; 2 is the loudest a score writes

// The synthesizer's oscillators: a phase of 32 bits whose top 14 index a wave table.
constexpr int32_t waveLength = 16384;
constexpr int32_t phaseShift = 18;

} // namespace trv

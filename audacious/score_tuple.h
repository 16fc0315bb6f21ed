// What Audacious's playlist and file information window show of a compiled score.
#ifndef TRV_AUDACIOUS_SCORE_TUPLE_H
#define TRV_AUDACIOUS_SCORE_TUPLE_H

#include <libaudcore/tuple.h>
#include <trv/trv.h>

namespace trv_audacious {

// Fills tuple with the title (the file name), the exact length, the codec, the quality, the
// channels and bitrate of the output, and the score's summary as the comment.
void FillTuple(const char* uri, const trv_song* song, Tuple& tuple);

// Every score plays as 16-bit stereo PCM (Audacious's FMT_S16_NE): its bits a second.
constexpr int kBitsPerSample = 16;
constexpr int kBitsPerSecond = TRV_SAMPLE_RATE * TRV_CHANNELS * kBitsPerSample;

}  // namespace trv_audacious

#endif

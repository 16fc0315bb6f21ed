// What the fuzz targets check of one input, shared with the regression suite that replays every
// input that once failed a check. A check returns nullptr when everything agreed, otherwise a
// short text saying what did not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arrangement/constants.h"

namespace trv {

// The posts of one render, checked as they arrive against the Song's length: full blocks, at
// most one short block, then the empty block, and exactly the length in all.
struct BlockTally {
    uint64_t length;    // the Song's length in bytes, as the load returned it
    uint64_t total;     // bytes posted so far
    int32_t posts;      // posts so far, the empty one included
    int32_t postLimit;  // posts after which the render is told to quit
    int32_t lastBytes;  // byte count of the last post; -1 before the first
    const char* fault;  // the first disagreement; nullptr while there is none
};

void StartTally(BlockTally* tally, uint64_t length, int32_t postLimit);
// Takes one post; non-zero tells the renderer to quit: the limit is reached or a fault found.
int32_t TallyPost(BlockTally* tally, int32_t byteCount);
// After the render has returned: the fault, or nullptr when the posts agree with the length.
const char* FinishTally(const BlockTally* tally);

// Posts the render target lets a Song make: enough for a short Song to end within them, few
// enough to keep the render a small part of each run.
constexpr int32_t renderPostLimit = 64;

// Loads the bytes as a score file without tables: the load must leave its arena empty and give
// the length of the full compile, which builds every Row.
const char* CheckCompile(const uint8_t* data, size_t size);
// Loads the bytes without and with tables, which must give the same length, and renders at most
// postLimit blocks of the Song, which must agree with that length. Then renders from positions
// that the input's last eight bytes choose (they are part of the score as well): from each,
// what the Song has left, and the same PCM as the render from the start where that reached.
const char* CheckRender(const uint8_t* data, size_t size, int32_t postLimit);

// Reads the bytes through the extended-read entry points as a converter does. open must refuse
// what does not compile and otherwise report the load's length and the format; getData must
// give whole frames, exactly as many as asked or as are left, the same PCM as a render from the
// start, nothing once the killswitch is set and nothing past the end; setTime must move to frame
// floor(ms x 44.1). The input's last bytes choose the sizes of the reads, whether the
// destination is aligned, and the times; a second handle on the same file reads on its own.
// At most frameLimit frames of the render from the start are compared.
const char* CheckExtendedRead(const uint8_t* data, size_t size, uint32_t frameLimit);

// Through the library: checking the bytes and opening them must agree on whether they compile
// and on the error; a song's players read, from positions and in steps that the input's last
// bytes choose, the same PCM as a player from the start, every count and position exact, and
// nothing past the end. At most frameLimit frames of the render from the start are compared.
const char* CheckLibrary(const uint8_t* data, size_t size, uint32_t frameLimit);

// Asks the extended file information of the bytes, as a file of their own, for every key in
// both forms and into values of several sizes: an answer is terminated within its room and cut
// from the whole one; length and formatinformation are the library's for a score that plays.
const char* CheckExtendedFileInfo(const uint8_t* data, size_t size);

// Frames the extended-read target compares: as many as the render target's posts carry.
constexpr uint32_t extendedReadFrameLimit = renderPostLimit * blockFrames;

} // namespace trv

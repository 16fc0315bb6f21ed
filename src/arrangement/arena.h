// The BlockArena record: one chain of heap blocks that owns all memory of one load, and the one
// error that ends a load.
#pragma once

#include <cstdint>

namespace trv {

// The one error of a load: thrown by the compiler at a fault in the score and by an arena that
// cannot get memory, caught only where a load begins.
struct LoadError {};

// Placed immediately before the bytes handed to the caller; two words of alignment, so that
// the bytes suit any type a load stores.
struct alignas(2 * sizeof(void*)) BlockHeader {
    BlockHeader* nextBlock; // block allocated (or resized) after this one; nullptr for the last
    BlockHeader** prevLink; // the link field that points at this block
    uintptr_t blockSize;    // the caller's size plus the header
    uintptr_t heapSize;     // bytes the heap holds for the block: blockSize, or more once it
                            // has grown, so that growing on needs no move for a while
};

struct BlockArena {
    BlockHeader* first;   // first live block; nullptr when empty
    BlockHeader** tail;   // link field that takes the next block
    uint32_t headerBytes; // header bytes of all live blocks
    uint32_t totalBytes;  // blockSize summed over all live blocks
};

void InitArena(BlockArena* arena);
// Allocate, Resize: a heap that cannot supply the block ends the load (throws LoadError), and
// so does a block whose size with its header, or the arena's totals with it, would not fit
// 32 bits.
void* Allocate(BlockArena* arena, uint32_t size, bool zeroFill);
void* Resize(BlockArena* arena, void* pointer, uint32_t newSize, bool zeroFill);
// Resize for a block whose bytes are no longer needed: the same sizes, totals, place on the
// chain, heap requests and failures, but the bytes are not carried over.
void* ResizeDiscarding(BlockArena* arena, void* pointer, uint32_t newSize);
void Release(BlockArena* arena, void* pointer);
void ReleaseAll(BlockArena* arena);

// The bytes of count entries of entrySize bytes, for a block that holds them. Where they would
// not fit a block they end the load (throw LoadError) instead of wrapping round to a small size.
uint32_t ArrayBytes(int64_t count, uint32_t entrySize);

} // namespace trv

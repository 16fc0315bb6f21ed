// The BlockArena: every block of one load on one chain, released in one pass.
#include "arrangement/arena.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/platform.h"

namespace trv {

namespace {

constexpr uint32_t headerSize = sizeof(BlockHeader);

BlockHeader* HeaderOf(void* pointer) {
    return static_cast<BlockHeader*>(pointer) - 1;
}

// Fills the header and chains the block at the end: it becomes the last block.
void* LinkAtEnd(BlockArena* arena, BlockHeader* header, uint32_t blockSize) {
    header->nextBlock = nullptr;
    header->prevLink = arena->tail;
    header->blockSize = blockSize;
    arena->totalBytes += blockSize;
    arena->headerBytes += headerSize;
    *arena->tail = header;
    arena->tail = &header->nextBlock;
    return header + 1;
}

void Unlink(BlockArena* arena, BlockHeader* header) {
    *header->prevLink = header->nextBlock;
    if (header->nextBlock != nullptr) {
        header->nextBlock->prevLink = header->prevLink;
    } else {
        arena->tail = header->prevLink;
    }
    arena->totalBytes -= static_cast<uint32_t>(header->blockSize);
    arena->headerBytes -= headerSize;
}

uint32_t BlockSizeFor(uint32_t size) {
    if (size > UINT32_MAX - headerSize) {
        throw LoadError{};
    }
    return size + headerSize;
}

// The totals count every live block exactly in 32 bits, so no arena holds more; a block that
// would take them past it fails before the heap is asked. freed is the size of the block that
// the new one replaces, 0 for a new block.
void CheckTotals(const BlockArena* arena, uint32_t freed, uint32_t blockSize) {
    if (blockSize > UINT32_MAX - (arena->totalBytes - freed)) {
        throw LoadError{};
    }
}

// What the heap holds for a block resized from oldSize to blockSize bytes while it holds held.
// A block that grows past what it holds takes half as much again, so that one grown in small
// steps (the Rows of a long Pattern, the events of a long voice) moves a few dozen times, not
// at every step: each move may copy the whole block, and a heap that moves blocks on every
// resize (the Windows heap, a sanitizer's) made such a growth quadratic. A block that shrinks
// gives back what it no longer uses.
size_t HeapSizeFor(size_t held, uint32_t oldSize, uint32_t blockSize) {
    if (blockSize < oldSize) {
        return blockSize;
    }
    if (blockSize <= held) {
        return held;
    }
    uint64_t ahead = std::min<uint64_t>(uint64_t{held} + held / 2, UINT32_MAX);
    return static_cast<size_t>(std::max<uint64_t>(ahead, blockSize));
}

// The block at its new heap size; its bytes are carried over when keep is set, and otherwise
// the heap need not copy (or touch) them. nullptr when the heap cannot supply it.
BlockHeader* MoveHeapBlock(BlockHeader* header, size_t heapSize, bool keep) {
    if (keep) {
        return static_cast<BlockHeader*>(ResizeHeapBlock(header, header->heapSize, heapSize, false));
    }
    BlockHeader* moved = static_cast<BlockHeader*>(AllocateHeapBlock(heapSize, false));
    if (moved != nullptr) {
        *moved = *header;
        FreeHeapBlock(header);
    }
    return moved;
}

// The added bytes are zero-filled here rather than by the heap: those a block held ahead are
// the heap's, and hold whatever they held.
void* ResizeBlock(BlockArena* arena, void* pointer, uint32_t newSize, bool zeroFill, bool keep) {
    BlockHeader* header = HeaderOf(pointer);
    uint32_t blockSize = BlockSizeFor(newSize);
    uint32_t oldSize = static_cast<uint32_t>(header->blockSize);
    CheckTotals(arena, oldSize, blockSize);
    size_t heapSize = HeapSizeFor(header->heapSize, oldSize, blockSize);
    if (heapSize != header->heapSize) {
        // A failed resize leaves the block where it was, so it stays on the chain for ReleaseAll.
        BlockHeader* block = MoveHeapBlock(header, heapSize, keep);
        if (block == nullptr) {
            throw LoadError{};
        }
        // The moved header still holds its links, which name the fields that point at it.
        header = block;
        header->heapSize = heapSize;
    }
    if (zeroFill && blockSize > oldSize) {
        std::memset(reinterpret_cast<char*>(header) + oldSize, 0, blockSize - oldSize);
    }
    Unlink(arena, header);
    return LinkAtEnd(arena, header, blockSize);
}

} // namespace

void InitArena(BlockArena* arena) {
    arena->first = nullptr;
    arena->tail = &arena->first;
    arena->headerBytes = 0;
    arena->totalBytes = 0;
}

void* Allocate(BlockArena* arena, uint32_t size, bool zeroFill) {
    uint32_t blockSize = BlockSizeFor(size);
    CheckTotals(arena, 0, blockSize);
    BlockHeader* header = static_cast<BlockHeader*>(AllocateHeapBlock(blockSize, zeroFill));
    if (header == nullptr) {
        throw LoadError{};
    }
    header->heapSize = blockSize;
    return LinkAtEnd(arena, header, blockSize);
}

void Release(BlockArena* arena, void* pointer) {
    BlockHeader* header = HeaderOf(pointer);
    Unlink(arena, header);
    FreeHeapBlock(header);
}

void* Resize(BlockArena* arena, void* pointer, uint32_t newSize, bool zeroFill) {
    return ResizeBlock(arena, pointer, newSize, zeroFill, true);
}

void* ResizeDiscarding(BlockArena* arena, void* pointer, uint32_t newSize) {
    return ResizeBlock(arena, pointer, newSize, false, false);
}

void ReleaseAll(BlockArena* arena) {
    while (arena->first != nullptr) {
        Release(arena, arena->first + 1);
    }
}

uint32_t ArrayBytes(int64_t count, uint32_t entrySize) {
    constexpr uint64_t largest = UINT32_MAX - headerSize;
    if (count < 0 || (entrySize != 0 && static_cast<uint64_t>(count) > largest / entrySize)) {
        throw LoadError{};
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(count) * entrySize);
}

} // namespace trv

// The BlockArena: every block of one load on one chain, released in one pass.
#include "arrangement/arena.h"

#include <cstddef>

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

} // namespace

void InitArena(BlockArena* arena) {
    arena->first = nullptr;
    arena->tail = &arena->first;
    arena->headerBytes = 0;
    arena->totalBytes = 0;
}

void* Allocate(BlockArena* arena, uint32_t size, bool zeroFill) {
    uint32_t blockSize = BlockSizeFor(size);
    void* block = AllocateHeapBlock(blockSize, zeroFill);
    if (block == nullptr) {
        throw LoadError{};
    }
    return LinkAtEnd(arena, static_cast<BlockHeader*>(block), blockSize);
}

void Release(BlockArena* arena, void* pointer) {
    BlockHeader* header = HeaderOf(pointer);
    Unlink(arena, header);
    FreeHeapBlock(header);
}

void* Resize(BlockArena* arena, void* pointer, uint32_t newSize, bool zeroFill) {
    BlockHeader* header = HeaderOf(pointer);
    uint32_t blockSize = BlockSizeFor(newSize);
    size_t oldSize = header->blockSize;
    // A failed resize leaves the block where it was, so it stays on the chain for ReleaseAll.
    void* block = ResizeHeapBlock(header, oldSize, blockSize, zeroFill);
    if (block == nullptr) {
        throw LoadError{};
    }
    // The moved header still holds its links, which name the fields that point at it.
    header = static_cast<BlockHeader*>(block);
    Unlink(arena, header);
    return LinkAtEnd(arena, header, blockSize);
}

void ReleaseAll(BlockArena* arena) {
    while (arena->first != nullptr) {
        Release(arena, arena->first + 1);
    }
}

} // namespace trv

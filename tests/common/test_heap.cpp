// The compiler tests' heap: these definitions take the place of the platform's, so every
// block of the arena under test comes from here.
#include "common/test_heap.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace trv {

TestHeap testHeap = {0, 0, 0};

void FailHeapRequest(int64_t n) {
    testHeap.failingRequest = n == 0 ? 0 : testHeap.requests + n;
}

namespace {

bool RequestFails() {
    ++testHeap.requests;
    return testHeap.requests == testHeap.failingRequest;
}

} // namespace

void* AllocateHeapBlock(size_t size, bool zeroFill) {
    if (RequestFails()) {
        return nullptr;
    }
    size_t bytes = size == 0 ? 1 : size;
    void* block = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
    if (block != nullptr) {
        ++testHeap.liveBlocks;
    }
    return block;
}

void* ResizeHeapBlock(void* block, size_t oldSize, size_t newSize, bool zeroFill) {
    if (RequestFails()) {
        return nullptr;
    }
    void* moved = std::realloc(block, newSize == 0 ? 1 : newSize);
    if (moved != nullptr && zeroFill && newSize > oldSize) {
        std::memset(static_cast<char*>(moved) + oldSize, 0, newSize - oldSize);
    }
    return moved;
}

void FreeHeapBlock(void* block) {
    if (block != nullptr) {
        --testHeap.liveBlocks;
    }
    std::free(block);
}

} // namespace trv

// The system heap on POSIX: malloc, calloc and realloc.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace trv {

void* AllocateHeapBlock(size_t size, bool zeroFill) {
    // A block of size 0 is valid; ask for one byte so that it has an address of its own.
    size_t bytes = size == 0 ? 1 : size;
    return zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
}

void* ResizeHeapBlock(void* block, size_t oldSize, size_t newSize, bool zeroFill) {
    void* moved = std::realloc(block, newSize == 0 ? 1 : newSize);
    if (moved != nullptr && zeroFill && newSize > oldSize) {
        std::memset(static_cast<char*>(moved) + oldSize, 0, newSize - oldSize);
    }
    return moved;
}

void FreeHeapBlock(void* block) {
    std::free(block);
}

} // namespace trv

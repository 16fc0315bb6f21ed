// The system heap on Win32: the local heap's fixed blocks, reallocated as movable.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

void* AllocateHeapBlock(size_t size, bool zeroFill) {
    UINT flags = LMEM_FIXED | (zeroFill ? LMEM_ZEROINIT : 0);
    return LocalAlloc(flags, size);
}

void* ResizeHeapBlock(void* block, size_t, size_t newSize, bool zeroFill) {
    // A movable resize to 0 bytes would discard the block; one byte keeps it a live block.
    UINT flags = LMEM_MOVEABLE | (zeroFill ? LMEM_ZEROINIT : 0);
    return LocalReAlloc(block, newSize == 0 ? 1 : newSize, flags);
}

void FreeHeapBlock(void* block) {
    if (block != nullptr) {
        LocalFree(block);
    }
}

} // namespace trv

// Reading a score file on Win32: a shared-read handle on an existing file on a disk.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

// The handle itself stands for the file; a valid file handle is never null.
static HANDLE HandleOf(PlatformFile* file) {
    return reinterpret_cast<HANDLE>(file);
}

PlatformFile* OpenFileForReading(const char* name) {
    HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Devices (NUL, CON, COM1) and pipes open by name too, but they hand out streams.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return nullptr;
    }
    return reinterpret_cast<PlatformFile*>(handle);
}

bool GetFileSize(PlatformFile* file, uint64_t* size) {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(HandleOf(file), &bytes) || bytes.QuadPart < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
}

int64_t ReadFileBytes(PlatformFile* file, void* buffer, uint32_t count) {
    DWORD bytesRead = 0;
    if (!ReadFile(HandleOf(file), buffer, count, &bytesRead, nullptr)) {
        return -1;
    }
    return bytesRead;
}

void CloseReadFile(PlatformFile* file) {
    CloseHandle(HandleOf(file));
}

} // namespace trv

// Loads a DLL as the media player loads its plug-ins and keeps it loaded until a file appears,
// so that the installer's tests meet a plug-in in use.
// Usage: hold_plugin DLL READY STOP: creates READY once the DLL is loaded, waits for STOP.
#include <stdio.h>
#include <windows.h>

// A test that dies before it creates STOP must not leave the program behind for ever.
#define WAIT_STEP_MS 100
#define WAIT_STEPS 1200

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: hold_plugin DLL READY STOP\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "hold_plugin: %s: cannot load it (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_plugin: %s: cannot create it\n", argv[2]);
        return 1;
    }
    CloseHandle(ready);
    for (int step = 0; step < WAIT_STEPS; ++step) {
        if (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) {
            break;
        }
        Sleep(WAIT_STEP_MS);
    }
    FreeLibrary(library);
    return 0;
}

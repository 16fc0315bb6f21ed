// The files a run is making, removed when SIGINT, SIGTERM or SIGHUP ends it: the handler removes
// every armed path, then lets the signal end the process as it would have, so that the parent
// sees the signal (a shell reports 128 + its number). Only async-signal-safe calls run in it.
#include <atomic>
#include <csignal>
#include <cstring>

#include "player.h"

constexpr size_t cleanupSlotCount = 3;
constexpr size_t cleanupPathCapacity = 4096;

struct CleanupPath {
    std::atomic<bool> armed; // path holds a name to remove
    char path[cleanupPathCapacity];
};

static CleanupPath cleanupPaths[cleanupSlotCount];

static const int endingSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

extern "C" void RemoveAndEnd(int signalNumber) {
    for (CleanupPath& entry : cleanupPaths) {
        if (entry.armed.load()) {
            RemovePathNow(entry.path);
        }
    }
    // The signal is held while its handler runs: it ends the process once this returns.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// A signal ignored when we started (SIGHUP under nohup, SIGINT in a shell's background job)
// stays ignored.
void InstallSignalCleanup() {
    for (int signalNumber : endingSignals) {
        if (std::signal(signalNumber, RemoveAndEnd) == SIG_IGN) {
            std::signal(signalNumber, SIG_IGN);
        }
    }
}

// A name too long to keep is not armed: the file stays, as it would after SIGKILL.
void ArmCleanup(CleanupSlot slot, const std::string& path) {
    CleanupPath& entry = cleanupPaths[static_cast<size_t>(slot)];
    entry.armed.store(false);
    if (path.size() >= cleanupPathCapacity) {
        return;
    }
    std::memcpy(entry.path, path.c_str(), path.size() + 1);
    entry.armed.store(true);
}

void DisarmCleanup(CleanupSlot slot) {
    cleanupPaths[static_cast<size_t>(slot)].armed.store(false);
}

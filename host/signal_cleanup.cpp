// The files a run is making, removed when a signal ends it: the handler removes every armed
// path, then lets the signal end the process as it would have, so that the parent sees the
// signal (a shell reports 128 + its number). Only async-signal-safe calls run in it. The signals
// of a fault in the program itself are left to their default (and to the sanitizers' handlers).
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

// Every signal whose default action ends the process and that comes from outside: a user, a
// closed pipe, a timer, a limit on the file size or on processor time.
static const int endingSignals[] = {
    SIGINT,  SIGTERM,
#ifndef _WIN32
    SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF,
    SIGIO,   SIGPWR,  SIGSTKFLT,
#endif
};

// The copy of standard input comes before its directory, which is then empty.
void RemoveArmedPaths() {
    for (CleanupPath& entry : cleanupPaths) {
        if (entry.armed.exchange(false)) {
            RemovePathNow(entry.path);
        }
    }
}

extern "C" void RemoveAndEnd(int signalNumber) {
    RemoveArmedPaths();
    std::signal(signalNumber, SIG_DFL);
#ifndef _WIN32
    // The signal is held while its handler runs; let through, it ends the process at once.
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, signalNumber);
    sigprocmask(SIG_UNBLOCK, &signal, nullptr);
#endif
    std::raise(signalNumber);
}

// A signal ignored when we started (SIGHUP under nohup, SIGINT in a shell's background job)
// stays ignored.
static void InstallCleanupFor(int signalNumber) {
    if (std::signal(signalNumber, RemoveAndEnd) == SIG_IGN) {
        std::signal(signalNumber, SIG_IGN);
    }
}

void InstallSignalCleanup() {
    for (int signalNumber : endingSignals) {
        InstallCleanupFor(signalNumber);
    }
#ifndef _WIN32
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; signalNumber++) {
        InstallCleanupFor(signalNumber);
    }
#endif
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

// `trvplay play`: each score goes through Play and plays until the plug-in posts its end
// message, the listener skips or quits, a signal arrives or the sound device fails. On a
// terminal a status line is redrawn a few times a second and keys steer playback.
#include "play_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "alsa_output.h"
#include "platform/platform.h"
#include "player.h"
#include "terminal.h"

using Clock = std::chrono::steady_clock;

// How long one wait for the end message lasts: keys, signals and device failures are looked at
// between waits.
constexpr uint32_t keyTickMs = 40;
constexpr uint32_t quietTickMs = 100;
constexpr auto statusInterval = std::chrono::milliseconds(250);
constexpr int32_t volumeStep = 16;
constexpr int32_t exitAfterSignal = 128;
constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

enum class Outcome { finished, skipped, quit, scoreFailed, deviceFailed };

enum class Action { togglePause, seek, volume, next, quit };

struct KeyBinding {
    Key key;
    char character; // for Key::character
    Action action;
    int32_t amount; // seek: milliseconds; volume: steps of the 0-255 scale
};

static constexpr KeyBinding keyBindings[] = {
    {Key::character, ' ', Action::togglePause, 0},
    {Key::left, 0, Action::seek, -5000},
    {Key::right, 0, Action::seek, 5000},
    {Key::down, 0, Action::seek, -30000},
    {Key::up, 0, Action::seek, 30000},
    {Key::character, '+', Action::volume, volumeStep},
    {Key::character, '=', Action::volume, volumeStep},
    {Key::character, '-', Action::volume, -volumeStep},
    {Key::character, 'n', Action::next, 0},
    {Key::character, 'N', Action::next, 0},
    {Key::character, 'q', Action::quit, 0},
    {Key::character, 'Q', Action::quit, 0},
};

struct PlaySession {
    In_Module* module;
    void* window;
    std::string device;
    bool keys;   // keys are read from standard input, a terminal
    bool status; // the status line goes to standard output, a terminal
    KeyDecoder decoder;
    int32_t volume;
    std::string title;
    bool statusShown; // a status line stands unfinished on the terminal
    void (*reportScoreFailure)(const std::string& score);
};

static volatile sig_atomic_t receivedSignal = 0;

// The first signal ends playback in order; a second one, should that hang, ends the process.
static void NoteSignal(int signalNumber) {
    if (receivedSignal != 0) {
        RestoreTerminal();
        std::signal(signalNumber, SIG_DFL);
        raise(signalNumber);
    }
    receivedSignal = signalNumber;
}

static void ReportPlayError(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "trvplay: %s: %s\n", file.c_str(), what.c_str());
}

static std::string BaseName(const std::string& path) {
    size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

static void DrawStatus(PlaySession* session, int32_t positionMs) {
    In_Module* module = session->module;
    StatusInfo info{session->title, positionMs, module->GetLength(), module->IsPaused() != 0,
                    session->volume};
    std::string line = StatusLine(info, TerminalWidth(STDOUT_FILENO));
    std::printf("\r%s\x1b[K", line.c_str());
    std::fflush(stdout);
    session->statusShown = true;
}

static void EndStatusLine(PlaySession* session) {
    if (session->statusShown) {
        std::printf("\n");
        std::fflush(stdout);
        session->statusShown = false;
    }
}

static void Seek(PlaySession* session, int32_t deltaMs) {
    In_Module* module = session->module;
    int64_t target = static_cast<int64_t>(module->GetOutputTime()) + deltaMs;
    target = std::clamp<int64_t>(target, 0, module->GetLength());
    module->SetOutputTime(static_cast<int32_t>(target));
}

// Carries out one bound key; true with *outcome set when it ends this score's playback.
static bool Perform(PlaySession* session, const KeyBinding& binding, Outcome* outcome) {
    In_Module* module = session->module;
    switch (binding.action) {
    case Action::togglePause:
        module->IsPaused() != 0 ? module->UnPause() : module->Pause();
        return false;
    case Action::seek:
        Seek(session, binding.amount);
        return false;
    case Action::volume:
        session->volume = std::clamp(session->volume + binding.amount, 0, fullVolume);
        module->SetVolume(session->volume);
        return false;
    case Action::next:
        *outcome = Outcome::skipped;
        return true;
    case Action::quit:
        *outcome = Outcome::quit;
        return true;
    }
    return false;
}

static bool HandleKey(PlaySession* session, const KeyPress& press, Outcome* outcome) {
    for (const KeyBinding& binding : keyBindings) {
        bool matches = binding.key == press.key &&
                       (press.key != Key::character || binding.character == press.character);
        if (matches) {
            return Perform(session, binding, outcome);
        }
    }
    return false;
}

// Reads what has been typed; true with *outcome set when a key ends this score's playback.
// *acted tells that a key changed what the status line shows.
static bool ReadKeys(PlaySession* session, Outcome* outcome, bool* acted) {
    if (!TerminalReadyForKeys()) {
        return false;
    }
    uint8_t bytes[64];
    ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    for (ssize_t index = 0; index < count; index++) {
        KeyPress press{Key::none, 0};
        if (!DecodeKeyByte(&session->decoder, bytes[index], &press)) {
            continue;
        }
        *acted = true;
        if (HandleKey(session, press, outcome)) {
            return true;
        }
    }
    return false;
}

// Waits for the end of the playing score, steering it meanwhile.
static Outcome FollowPlayback(PlaySession* session) {
    Clock::time_point nextDraw = Clock::now();
    for (;;) {
        if (receivedSignal != 0) {
            return Outcome::quit;
        }
        if (!AlsaOutputError().empty()) {
            return Outcome::deviceFailed;
        }
        uint32_t message = 0;
        uint32_t tick = session->keys ? keyTickMs : quietTickMs;
        if (trv::WaitWindowMessage(session->window, tick, &message) && message == WM_WA_MPEG_EOF) {
            if (session->status) {
                DrawStatus(session, session->module->GetLength());
            }
            return Outcome::finished;
        }
        Outcome outcome = Outcome::finished;
        bool acted = false;
        if (session->keys && ReadKeys(session, &outcome, &acted)) {
            return outcome;
        }
        if (session->status && (acted || Clock::now() >= nextDraw)) {
            DrawStatus(session, session->module->GetOutputTime());
            nextDraw = Clock::now() + statusInterval;
        }
    }
}

// Play reports one failure for every cause; the player finds the one to name.
static Outcome ReportPlayFailure(const PlaySession& session, const std::string& score) {
    std::string deviceError = AlsaOutputError();
    if (!deviceError.empty()) {
        ReportPlayError(session.device, deviceError);
        return Outcome::deviceFailed;
    }
    session.reportScoreFailure(score);
    return Outcome::scoreFailed;
}

// An end message posted as the listener skipped must not end the next score.
static void DiscardMessages(void* window) {
    uint32_t message = 0;
    while (trv::WaitWindowMessage(window, 0, &message)) {
    }
}

static Outcome PlayScore(PlaySession* session, const std::string& score) {
    In_Module* module = session->module;
    if (module->Play(score.c_str()) != 0) {
        return ReportPlayFailure(*session, score);
    }
    session->title = BaseName(score);
    Outcome outcome = FollowPlayback(session);
    if (outcome != Outcome::finished) {
        DropAlsaOutputAtClose();
    }
    module->Stop();
    DiscardMessages(session->window);
    EndStatusLine(session);
    std::string deviceError = AlsaOutputError();
    if (!deviceError.empty()) {
        ReportPlayError(session->device, deviceError);
        return Outcome::deviceFailed;
    }
    return outcome;
}

static int32_t PlayList(PlaySession* session, const std::vector<std::string>& scores) {
    int32_t status = exitSuccess;
    for (const std::string& score : scores) {
        Outcome outcome = PlayScore(session, score);
        if (outcome == Outcome::scoreFailed || outcome == Outcome::deviceFailed) {
            status = exitFileFailed;
        }
        if (outcome == Outcome::quit || outcome == Outcome::deviceFailed) {
            break;
        }
    }
    return status;
}

int32_t RunPlayCommand(In_Module* module, void* window, const PlayOptions& options) {
    struct sigaction previous[std::size(caughtSignals)];
    for (size_t index = 0; index < std::size(caughtSignals); index++) {
        struct sigaction note = {};
        note.sa_handler = NoteSignal;
        sigaction(caughtSignals[index], &note, &previous[index]);
    }
    PrepareAlsaOutput(options.device);
    module->outMod = AlsaOutputModule();
    PlaySession session{module, window, options.device, false, isatty(STDOUT_FILENO) != 0,
                        {0}, fullVolume, {}, false, options.reportScoreFailure};
    session.keys = EnterRawMode(STDIN_FILENO);
    int32_t status = PlayList(&session, options.scores);
    RestoreTerminal();
    for (size_t index = 0; index < std::size(caughtSignals); index++) {
        sigaction(caughtSignals[index], &previous[index], nullptr);
    }
    return receivedSignal != 0 ? exitAfterSignal + receivedSignal : status;
}

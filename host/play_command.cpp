// `trvplay play`: each score goes through Play and plays until the plug-in posts its end
// message, the listener skips or quits, a signal arrives or the sound device fails. On a
// terminal a status line is redrawn a few times a second and keys steer playback. A watched
// score whose file changes is compiled again and, when it compiles, played anew from where it
// was; until then the version before goes on and the status line shows the first error.
#include "play_command.h"

#include <sys/stat.h>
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
// How often a watched file is looked at; a change is taken once the file has held still for
// one look, so that a save in progress is not read half-written.
constexpr auto watchInterval = std::chrono::milliseconds(150);
constexpr int32_t volumeStep = 16;
constexpr int32_t exitAfterSignal = 128;
constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

enum class Outcome { finished, skipped, previous, quit, scoreFailed, deviceFailed };

enum class Action { togglePause, seek, volume, next, previous, keys, quit };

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
    {Key::character, 'p', Action::previous, 0},
    {Key::character, 'P', Action::previous, 0},
    {Key::character, 'h', Action::keys, 0},
    {Key::character, 'H', Action::keys, 0},
    {Key::character, '?', Action::keys, 0},
    {Key::character, 'q', Action::quit, 0},
    {Key::character, 'Q', Action::quit, 0},
};

static const char keyHelp[] = "Keys:\n"
                              "  space        pause or resume\n"
                              "  left, right  seek 5 s back or on\n"
                              "  down, up     seek 30 s back or on\n"
                              "  +, -         volume up or down\n"
                              "  n, p         next or previous score\n"
                              "  h, ?         these keys\n"
                              "  q            quit\n";

// A watched file as seen on disk: a change of any field is an edit.
struct FileStamp {
    bool exists;
    int64_t modifiedNs;
    int64_t size;
    uint64_t inode;
    bool operator==(const FileStamp&) const = default;
};

struct ScoreWatch {
    FileStamp taken; // the version played, or found not to compile
    FileStamp seen;  // at the last look
    Clock::time_point nextLook;
};

struct PlaySession {
    In_Module* module;
    void* window;
    std::string device;
    int keyFd;   // the terminal the keys come from, or -1
    bool keys;   // keys are read from keyFd, a terminal
    bool status; // the status line goes to standard output, a terminal
    bool utf8;   // the terminal takes UTF-8
    bool watch;
    KeyDecoder decoder;
    int32_t volume;
    std::string title;
    bool statusShown; // a status line stands unfinished on the terminal
    int32_t index;    // the score's place in the playlist, from 1
    int32_t count;
    bool playing;     // the plug-in plays the score; not while a watched one waits for a fix
    int32_t heldMs;   // while not playing: the position it will start from
    int32_t lengthMs; // of the version last played
    std::string notice; // the watched score's first error, while it does not compile
    ScoreWatch watched;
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

static FileStamp StampOf(const std::string& path) {
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0) {
        return FileStamp{false, 0, 0, 0};
    }
    int64_t modified = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    return FileStamp{true, modified, int64_t{info.st_size}, uint64_t{info.st_ino}};
}

static void DrawStatus(PlaySession* session, int32_t positionMs) {
    In_Module* module = session->module;
    bool paused = session->playing && module->IsPaused() != 0;
    StatusInfo info{session->title, positionMs,      session->lengthMs, paused,
                    session->volume, session->index, session->count,    session->notice,
                    session->utf8};
    std::string line = StatusLine(info, TerminalWidth(STDOUT_FILENO));
    std::printf("\r%s\x1b[K", line.c_str());
    std::fflush(stdout);
    session->statusShown = true;
}

static int32_t Position(const PlaySession* session) {
    return session->playing ? session->module->GetOutputTime() : session->heldMs;
}

static void EndStatusLine(PlaySession* session) {
    if (session->statusShown) {
        std::printf("\n");
        std::fflush(stdout);
        session->statusShown = false;
    }
}

static void ShowKeys(PlaySession* session) {
    if (session->status) {
        EndStatusLine(session);
        std::fputs(keyHelp, stdout);
    }
}

static void Seek(PlaySession* session, int32_t deltaMs) {
    In_Module* module = session->module;
    if (!session->playing) {
        return;
    }
    int64_t target = static_cast<int64_t>(module->GetOutputTime()) + deltaMs;
    target = std::clamp<int64_t>(target, 0, module->GetLength());
    module->SetOutputTime(static_cast<int32_t>(target));
}

// Carries out one bound key; true with *outcome set when it ends this score's playback.
static bool Perform(PlaySession* session, const KeyBinding& binding, Outcome* outcome) {
    In_Module* module = session->module;
    switch (binding.action) {
    case Action::togglePause:
        if (session->playing) {
            module->IsPaused() != 0 ? module->UnPause() : module->Pause();
        }
        return false;
    case Action::seek:
        Seek(session, binding.amount);
        return false;
    case Action::volume:
        session->volume = std::clamp(session->volume + binding.amount, 0, fullVolume);
        module->SetVolume(session->volume);
        return false;
    case Action::keys:
        ShowKeys(session);
        return false;
    case Action::next:
        *outcome = Outcome::skipped;
        return true;
    case Action::previous:
        *outcome = Outcome::previous;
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
    ssize_t count = read(session->keyFd, bytes, sizeof bytes);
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

// Play from startMs (0: the start), reached through the plug-in's seek as the player seeks,
// and only then heard; paused again if it was. A start past the end is not sought: the output
// goes on holding, so nothing is heard until the caller stops. False when the plug-in does not
// play the file.
static bool StartPlayback(PlaySession* session, const std::string& score, int32_t startMs,
                          bool paused) {
    In_Module* module = session->module;
    HoldAlsaOutputAtOpen(startMs > 0);
    bool started = module->Play(score.c_str()) == 0;
    HoldAlsaOutputAtOpen(false);
    if (!started) {
        return false;
    }
    session->lengthMs = module->GetLength();
    if (startMs > 0 && startMs <= session->lengthMs) {
        module->SetOutputTime(startMs);
    }
    if (paused) {
        module->Pause();
    }
    return true;
}

// An end message posted as the listener skipped must not end the next score.
static void DiscardMessages(void* window) {
    uint32_t message = 0;
    while (trv::WaitWindowMessage(window, 0, &message)) {
    }
}

static void StopPlayback(PlaySession* session) {
    session->module->Stop();
    DiscardMessages(session->window);
    session->playing = false;
}

// The version on disk compiles: it replaces the one playing, from the position heard.
static void PlayNewVersion(PlaySession* session, const std::string& score) {
    bool paused = session->playing && session->module->IsPaused() != 0;
    int32_t position = Position(session);
    if (session->playing) {
        DropAlsaOutputAtClose();
        StopPlayback(session);
    }
    session->heldMs = position;
    session->playing = StartPlayback(session, score, position, paused);
    if (session->playing && position > session->lengthMs) {
        session->module->SetOutputTime(session->lengthMs); // shorter now: it ends
    }
    if (!session->playing && AlsaOutputError().empty()) {
        ScoreCompiles(score, &session->notice);
    }
}

// Looks at the watched file; a change that has held still since the last look is compiled,
// and played when it compiles, or its first error shown while the version before plays on.
static void LookAtScore(PlaySession* session, const std::string& score) {
    ScoreWatch& watched = session->watched;
    watched.nextLook = Clock::now() + watchInterval;
    FileStamp stamp = StampOf(score);
    bool settled = stamp == watched.seen;
    watched.seen = stamp;
    if (!settled || stamp == watched.taken) {
        return;
    }
    watched.taken = stamp;
    std::string error;
    if (!ScoreCompiles(score, &error)) {
        session->notice = error;
        return;
    }
    session->notice.clear();
    PlayNewVersion(session, score);
}

// Waits for the end of the playing score, steering it meanwhile.
static Outcome FollowPlayback(PlaySession* session, const std::string& score) {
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
        if (trv::WaitWindowMessage(session->window, tick, &message) &&
            message == WM_WA_MPEG_EOF && session->playing) {
            if (session->status) {
                DrawStatus(session, session->lengthMs);
            }
            return Outcome::finished;
        }
        Outcome outcome = Outcome::finished;
        bool acted = false;
        if (session->keys && ReadKeys(session, &outcome, &acted)) {
            return outcome;
        }
        if (session->watch && Clock::now() >= session->watched.nextLook) {
            std::string before = session->notice;
            LookAtScore(session, score);
            acted = acted || session->notice != before;
        }
        if (session->status && (acted || Clock::now() >= nextDraw)) {
            DrawStatus(session, Position(session));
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

// A watched score that does not compile waits, its error shown, for a version that does.
static bool BeginScore(PlaySession* session, const std::string& score, int32_t startMs,
                       Outcome* outcome) {
    session->title = BaseName(score);
    session->notice.clear();
    session->lengthMs = 0;
    FileStamp stamp = StampOf(score);
    session->watched = ScoreWatch{stamp, stamp, Clock::now() + watchInterval};
    int32_t start = std::max(startMs, 0);
    session->heldMs = start;
    session->playing = StartPlayback(session, score, start, false);
    if (!session->playing) {
        if (!session->watch || !AlsaOutputError().empty() || !stamp.exists) {
            *outcome = ReportPlayFailure(*session, score);
            return false;
        }
        ScoreCompiles(score, &session->notice);
        return true;
    }
    if (startMs > session->lengthMs) {
        std::fprintf(stderr, "trvplay: %s: warning: starts at %s, past the end at %s\n",
                     score.c_str(), ClockText(static_cast<uint64_t>(startMs)).c_str(),
                     ClockText(static_cast<uint64_t>(session->lengthMs)).c_str());
        StopPlayback(session);
        *outcome = Outcome::finished;
        return false;
    }
    return true;
}

static Outcome PlayScore(PlaySession* session, const std::string& score, int32_t startMs) {
    Outcome outcome = Outcome::finished;
    if (!BeginScore(session, score, startMs, &outcome)) {
        return outcome;
    }
    outcome = FollowPlayback(session, score);
    if (session->playing) {
        if (outcome != Outcome::finished) {
            DropAlsaOutputAtClose();
        }
        StopPlayback(session);
    }
    EndStatusLine(session);
    std::string deviceError = AlsaOutputError();
    if (!deviceError.empty()) {
        ReportPlayError(session->device, deviceError);
        return Outcome::deviceFailed;
    }
    return outcome;
}

// In order, p going back a score; with loop the list starts again after its last score, as
// long as a round played some score.
static int32_t PlayList(PlaySession* session, const PlayOptions& options) {
    int32_t status = exitSuccess;
    size_t count = options.scores.size();
    size_t index = 0;
    bool playedThisRound = false;
    session->count = static_cast<int32_t>(count);
    while (index < count) {
        session->index = static_cast<int32_t>(index + 1);
        Outcome outcome = PlayScore(session, options.scores[index], options.startMs[index]);
        if (outcome == Outcome::scoreFailed || outcome == Outcome::deviceFailed) {
            status = exitFileFailed;
        }
        if (outcome == Outcome::quit || outcome == Outcome::deviceFailed) {
            break;
        }
        playedThisRound = playedThisRound || outcome != Outcome::scoreFailed;
        if (outcome == Outcome::previous) {
            index = index > 0 ? index - 1 : (options.loop ? count - 1 : 0);
            continue;
        }
        index++;
        if (index == count && options.loop && playedThisRound) {
            index = 0;
            playedThisRound = false;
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
    bool status = isatty(STDOUT_FILENO) != 0;
    PlaySession session{module, window,      options.device, OpenKeyboard(status),
                        false,  status,      LocaleSpeaksUtf8(), options.watch,
                        {0},    fullVolume,  {},             false,
                        0,      0,           false,          0,
                        0,      {},          {},
                        options.reportScoreFailure};
    session.keys = EnterRawMode(session.keyFd);
    int32_t result = PlayList(&session, options);
    RestoreTerminal();
    CloseKeyboard(session.keyFd);
    for (size_t index = 0; index < std::size(caughtSignals); index++) {
        sigaction(caughtSignals[index], &previous[index], nullptr);
    }
    return receivedSignal != 0 ? exitAfterSignal + receivedSignal : result;
}

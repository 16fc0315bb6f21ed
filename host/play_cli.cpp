// trvplay play: the command line's side of live playback; the playlist itself, the ALSA output
// and the terminal live in play_command.cpp, alsa_output.cpp and terminal.cpp.
#include "play_command.h"
#include "player.h"

// Turns the play command line into a list of scores with a start for each, and has the plug-in
// play it. RunPlay takes the operands, lets ReadStarts fill the two parallel lists in PlayOptions,
// starts the plug-in and hands its module to RunPlayCommand. A copy of the scores stays in a
// static list, so that the callback passed along can turn a path back into the score it came from.
// The exit status joins failures found before playback with the result of playback itself.
static const OptionEntry playOptions[] = {
    {OptionId::device, "device", 0, "NAME", "the ALSA device to play on (default: default)"},
    {OptionId::from, "from", 0, "TIME", "start each score at TIME (MS, M:SS.mmm, 1.5s...)"},
    {OptionId::fromBar, "from-bar", 0, "N", "start each score at bar N as written"},
    {OptionId::watch, "watch", 'w', nullptr,
     "when a score's file changes, play the new version on from the same time"},
    {OptionId::loop, "loop", 'l', nullptr, "play the list again after its last score"},
};

static const char playDetails[] =
    "Plays the scores one after another on the sound card, through the plug-in's Play and an\n"
    "ALSA output module. On a terminal a status line shows the place in the list (2/5), the\n"
    "title, the time and the progress; keys: space pause/resume, left/right seek 5 s,\n"
    "down/up 30 s, +/- volume, n next score, p previous score, h or ? the keys, q quit. The\n"
    "keys are read from the terminal even when the score comes from standard input. Without a\n"
    "terminal it plays silently. A score that does not compile is reported and skipped, and\n"
    "the exit status is then 1.\n"
    "With --watch, a score whose file changes is compiled again and played from the same\n"
    "time; while it does not compile, the last version that did plays on and the status line\n"
    "shows the first error, LINE:COLUMN: MESSAGE, until it is fixed (a score that does not\n"
    "compile at the start waits for a fix). Add --loop to keep a score playing as you write.\n"
    "TIME and bars as written are those of render (trvplay help render). A start past the end\n"
    "of a score warns and goes on to the next.\n";

// Play is handed the paths; the scores the user named are looked up by them.
static std::vector<ScoreFile> playedScores;

// Called back during playback when Play fails without a device error. It is a plain function
// pointer that receives only the path, hence the static list. If a path was given twice, the first
// entry answers for both.
static void ReportPlayedScoreFailure(const std::string& path) {
    for (const ScoreFile& score : playedScores) {
        if (score.path == path) {
            ReportScoreFailure(score);
            return;
        }
    }
    // A path not in the list is reported under the path itself.
    ReportScoreFailure(ScoreFile{path, path});
}

// --from and --from-bar: where each score starts. A score without the bar is reported and left
// out of the list; one that does not compile is left to the playlist, which reports it.
static bool ReadStarts(const CommandLine& line, const std::vector<ScoreFile>& scores,
                       PlayOptions* options, bool* failed, std::string* error) {
    const std::string* from = LastValue(line, OptionId::from);
    const std::string* fromBar = LastValue(line, OptionId::fromBar);
    // With --from-bar absent, bar stays 0, which no valid bar number equals, so 0 below means that
    // no bar was asked for.
    int32_t startMs = noStart;
    uint32_t bar = 0;
    if (from != nullptr && fromBar != nullptr) {
        *error = "--from and --from-bar both give the start; give one of them";
        return false;
    }
    if (from != nullptr && !ParseStartMilliseconds(*from, &startMs)) {
        *error = "--from needs a time (" + std::string(timeForms) + "), not '" + *from + "'";
        return false;
    }
    if (fromBar != nullptr && !ParseBarNumber(*fromBar, &bar)) {
        *error = "--from-bar needs a bar number from 1, not '" + *fromBar + "'";
        return false;
    }
    for (const ScoreFile& score : scores) {
        // Play seeks as the player does, in whole milliseconds.
        BarRange range{0, startMs, noEndFrame};
        std::string reason;
        // The bar is looked up in each score separately, since the same bar can fall at another
        // time in each. A lookup that fails with doesNotPlayReason still falls through, so the
        // score enters the list and Play's failure is what gets reported.
        if (bar != 0 && !FindBarRange(score.path, bar, 0, &range, &reason) &&
            reason != doesNotPlayReason) {
            ReportError(score.name, reason);
            *failed = true;
            continue;
        }
        // Both lists grow together: PlayList reads them with one index, so a score left out must
        // add to neither.
        options->scores.push_back(score.path);
        options->startMs.push_back(range.startMs);
    }
    return true;
}

static int32_t RunPlay(const CommandLine& line) {
    bool watch = HasOption(line, OptionId::watch);
    for (const std::string& operand : line.operands) {
        if (watch && operand == "-") {
            // Refused before any operand is taken, so there is nothing to release yet.
            return ReportUsageError(&playCommand,
                                    "--watch follows score files; standard input (-) does not "
                                    "change, name a file");
        }
    }
    std::vector<ScoreFile> scores;
    if (int32_t taken = TakeScoreOperands(playCommand, line, &scores); taken != exitSuccess) {
        return taken;
    }
    const std::string* device = LastValue(line, OptionId::device);
    PlayOptions options{{}, {}, device != nullptr ? *device : defaultSoundDevice, watch,
                        HasOption(line, OptionId::loop), ReportPlayedScoreFailure};
    // Must be filled before RunPlayCommand, whose failure callback searches it.
    playedScores = scores;
    bool failed = false;
    std::string error;
    if (!ReadStarts(line, scores, &options, &failed, &error)) {
        ReleaseScores();
        return ReportUsageError(&playCommand, error);
    }
    int32_t status = failed ? exitFileFailed : exitSuccess;
    // Every score was left out, so the plug-in is not started; the status still tells of the
    // failures.
    if (options.scores.empty()) {
        ReleaseScores();
        return status;
    }
    PluginHost host;
    if (!StartPlugin(line, &host)) {
        ReleaseScores();
        return exitFileFailed;
    }
    int32_t played = RunPlayCommand(host.module, host.window, options);
    StopPlugin(&host);
    ReleaseScores();
    // A failure or signal during playback outranks an earlier missing bar: after SIGINT (2) the
    // result is 128 + 2 = 130, even if a score had been left out.
    return played == exitSuccess ? status : played;
}

const CommandEntry playCommand = {
    .name = "play",
    .operands = "SCORE...",
    .summary = "Play scores on the sound card, with a status line and keys on a terminal",
    .details = playDetails,
    .options = playOptions,
    .run = RunPlay,
};

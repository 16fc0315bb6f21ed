// trvplay play: the command line's side of live playback; the playlist itself, the ALSA output
// and the terminal live in play_command.cpp, alsa_output.cpp and terminal.cpp.
#include "play_command.h"
#include "player.h"

static const OptionEntry playOptions[] = {
    {OptionId::device, "device", 0, "NAME", "the ALSA device to play on (default: default)"},
};

static const char playDetails[] =
    "Plays the scores one after another on the sound card, through the plug-in's Play and an\n"
    "ALSA output module. On a terminal a status line shows the title, the time and the\n"
    "progress; keys: space pause/resume, left/right seek 5 s, down/up 30 s, +/- volume,\n"
    "n next score, q quit. Without a terminal it plays silently. A score that does not\n"
    "compile is reported and skipped, and the exit status is then 1.\n";

// Play is handed the paths; the scores the user named are looked up by them.
static std::vector<ScoreFile> playedScores;

static void ReportPlayedScoreFailure(const std::string& path) {
    for (const ScoreFile& score : playedScores) {
        if (score.path == path) {
            ReportScoreFailure(score);
            return;
        }
    }
    ReportScoreFailure(ScoreFile{path, path});
}

static int32_t RunPlay(const CommandLine& line) {
    std::vector<ScoreFile> scores;
    if (int32_t taken = TakeScoreOperands(playCommand, line, &scores); taken != exitSuccess) {
        return taken;
    }
    const std::string* device = LastValue(line, OptionId::device);
    PlayOptions options{{}, device != nullptr ? *device : defaultSoundDevice,
                        ReportPlayedScoreFailure};
    playedScores = scores;
    for (const ScoreFile& score : scores) {
        options.scores.push_back(score.path);
    }
    PluginHost host;
    if (!StartPlugin(line, &host)) {
        ReleaseScores();
        return exitFileFailed;
    }
    int32_t status = RunPlayCommand(host.module, host.window, options);
    StopPlugin(&host);
    ReleaseScores();
    return status;
}

const CommandEntry playCommand = {
    .name = "play",
    .operands = "SCORE...",
    .summary = "Play scores on the sound card, with a status line and keys on a terminal",
    .details = playDetails,
    .options = playOptions,
    .run = RunPlay,
};

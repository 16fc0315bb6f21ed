// trvplay's command line: the commands, their options in any order, and the help text.
#include <cstring>

#include "player.h"

// Turns argv into a PlayerOptions in two stages: ParseArguments walks the arguments from left to
// right and collects them, then CheckCommand judges the combination once the command is known.
// That split lets an option stand before the command it belongs to. Two flags, commandGiven and
// renderOptionSeen, live in ParseArguments and are passed down, since PlayerOptions alone cannot
// tell a command that was named from the initial help. A parser or check that fails returns false
// with its message in *error, and the first failure ends the work.
static const char helpText[] =
    "Usage:\n"
    "  trvplay render SCORE [-o OUT] [--raw] [--stop-after MS]\n"
    "      Plays SCORE through the in_trv plug-in into a WAV file (44,100 Hz, 16-bit, stereo).\n"
    "      -o OUT           write to OUT instead of SCORE with its extension replaced by .wav;\n"
    "                       -o - writes to standard output\n"
    "      --raw            write headerless PCM (signed 16-bit little-endian, left first)\n"
    "      --stop-after MS  stop playback after MS milliseconds of wall time even if the score\n"
    "                       has not ended; the output then holds what was played until then\n"
    "      The output appears whole or not at all.\n"
    "  trvplay info SCORE...\n"
    "      Prints one line per score, LENGTH_MS<TAB>TITLE, as the plug-in reports them; the\n"
    "      length is -1 for a score that cannot be read or does not compile.\n"
#ifdef TRV_HAVE_PLAY
    "  trvplay play SCORE... [--device NAME]\n"
    "      Plays the scores one after another on the sound card, through the plug-in and\n"
    "      ALSA. On a terminal a status line shows the title, the time and the progress;\n"
    "      keys: space pause/resume, left/right seek 5 s, down/up 30 s, +/- volume,\n"
    "      n next score, q quit. Without a terminal it plays silently.\n"
    "      --device NAME    the ALSA device to play on (default: default)\n"
#endif
    "  trvplay --about     shows the plug-in's About message\n"
    "  trvplay --config    shows the plug-in's configuration message\n"
    "  trvplay --help      shows this text\n"
    "Every command takes --plugin PATH to load another plug-in library; the environment\n"
    "variable TRVPLAY_PLUGIN does the same. By default the library beside trvplay is loaded.\n"
    "Errors go to standard error as 'trvplay: FILE: what went wrong'.\n"
    "Exit status: 0 success, 1 a file failed, 2 bad usage, 128+N after signal N.\n";

void PrintHelp(std::FILE* stream) {
    std::fputs(helpText, stream);
}

// A whole non-negative decimal number that fits in int32_t.
static bool ParseMilliseconds(const char* text, int32_t* value) {
    // Without this test an empty text would skip the loop and pass as 0.
    if (*text == '\0') {
        return false;
    }
    // Wider than the result: number is at most INT32_MAX before each step, so ten times that plus
    // 9 still fits in 64 bits.
    int64_t number = 0;
    for (const char* digit = text; *digit != '\0'; digit++) {
        // Signs, spaces and decimal points are refused too, so "-5" and "1.5" both fail.
        if (*digit < '0' || *digit > '9') {
            return false;
        }
        number = number * 10 + (*digit - '0');
        // Tested at each digit, so a text of any length stops before number can overflow:
        // 2147483647 passes, 2147483648 fails at its last digit. *value is written only on
        // success.
        if (number > INT32_MAX) {
            return false;
        }
    }
    *value = static_cast<int32_t>(number);
    return true;
}

// The score's name with its extension (if any) replaced by .wav.
static std::string DefaultOutput(const std::string& score) {
    size_t dot = score.find_last_of('.');
    size_t separator = score.find_last_of("/\\");
    // A dot counts only after the last separator. In "songs.v2/tune" the dot is at 5 and the slash
    // at 8, so the result is "songs.v2/tune.wav"; "a/tune.trv" becomes "a/tune.wav".
    bool hasExtension =
        dot != std::string::npos && (separator == std::string::npos || dot > separator);
    return (hasExtension ? score.substr(0, dot) : score) + ".wav";
}

// Sets the command once; a second one is a usage error.
static bool SetCommand(PlayerOptions* options, PlayerCommand command, bool* commandGiven,
                       std::string* error) {
    // Repeating the same command counts as a second one. The command set first stays in *options.
    if (*commandGiven) {
        *error = "more than one command given";
        return false;
    }
    options->command = command;
    *commandGiven = true;
    return true;
}

// An option's value: the next argument, which must exist.
static const char* OptionValue(int argc, char** argv, int* index, std::string* error) {
    // Only existence is tested, so a value may begin with '-': "-o -" relies on this, and "-o
    // --raw" takes "--raw" as the output name. Moving *index onto the value keeps the loop in
    // ParseArguments from reading it again as an argument.
    if (*index + 1 >= argc) {
        *error = std::string(argv[*index]) + " needs a value";
        return nullptr;
    }
    *index += 1;
    return argv[*index];
}

// Reads one option at argv[*index]; false with *error set when it is unknown or incomplete.
static bool ParseOption(int argc, char** argv, int* index, PlayerOptions* options,
                        bool* commandGiven, bool* renderOptionSeen, std::string* error) {
    const char* argument = argv[*index];
    const char* value = nullptr;
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        return SetCommand(options, PlayerCommand::help, commandGiven, error);
    }
    if (std::strcmp(argument, "--about") == 0) {
        return SetCommand(options, PlayerCommand::about, commandGiven, error);
    }
    if (std::strcmp(argument, "--config") == 0) {
        return SetCommand(options, PlayerCommand::config, commandGiven, error);
    }
    if (std::strcmp(argument, "--raw") == 0) {
        // Render options are only noted here, because the command may still follow: "--raw info
        // a.trv" is refused later, by CheckCommand.
        options->raw = true;
        *renderOptionSeen = true;
        return true;
    }
    if (std::strcmp(argument, "--plugin") == 0) {
        value = OptionValue(argc, argv, index, error);
        // A repeated option overwrites the earlier value, so the last one counts.
        if (value != nullptr) {
            options->plugin = value;
        }
        return value != nullptr;
    }
    if (std::strcmp(argument, "-o") == 0) {
        value = OptionValue(argc, argv, index, error);
        if (value != nullptr) {
            options->output = value;
            *renderOptionSeen = true;
        }
        return value != nullptr;
    }
    if (std::strcmp(argument, "--device") == 0) {
        value = OptionValue(argc, argv, index, error);
        // No flag records this option; CheckPlayCommand recognises it by a device name that is not
        // empty.
        if (value != nullptr) {
            options->device = value;
        }
        return value != nullptr;
    }
    if (std::strcmp(argument, "--stop-after") == 0) {
        value = OptionValue(argc, argv, index, error);
        if (value == nullptr) {
            return false;
        }
        if (!ParseMilliseconds(value, &options->stopAfterMs)) {
            *error = std::string("--stop-after needs a whole number of milliseconds, not '") +
                     value + "'";
            return false;
        }
        *renderOptionSeen = true;
        return true;
    }
    *error = std::string("unknown option '") + argument + "'";
    return false;
}

// play needs scores and is the only command with a device.
static bool CheckPlayCommand(PlayerOptions* options, std::string* error) {
    bool play = options->command == PlayerCommand::play;
#ifndef TRV_HAVE_PLAY
    // The word play is still parsed as a command in such a build, so the user gets this reason and
    // not "unknown command".
    if (play) {
        *error = "this trvplay was built without the play command (it needs ALSA)";
        return false;
    }
#endif
    if (!options->device.empty() && !play) {
        *error = "--device belongs to the play command";
        return false;
    }
    if (play && options->scores.empty()) {
        *error = "play needs at least one score";
        return false;
    }
    // Filled in only after the test above, which reads an empty device as "option not given".
    if (play && options->device.empty()) {
        options->device = defaultSoundDevice;
    }
    return true;
}

// Each command's own demands on the positional arguments and the render options.
static bool CheckCommand(PlayerOptions* options, bool renderOptionSeen, std::string* error) {
    bool render = options->command == PlayerCommand::render;
    if (renderOptionSeen && !render) {
        *error = "-o, --raw and --stop-after belong to the render command";
        return false;
    }
    if (render && options->scores.size() != 1) {
        *error = "render takes exactly one score";
        return false;
    }
    if (options->command == PlayerCommand::info && options->scores.empty()) {
        *error = "info needs at least one score";
        return false;
    }
    if (!CheckPlayCommand(options, error)) {
        return false;
    }
    // The remaining commands, help, about and config, refuse a score, as in "--about a.trv".
    bool takesScores = render || options->command == PlayerCommand::info ||
                       options->command == PlayerCommand::play;
    if (!takesScores && !options->scores.empty()) {
        *error = "unexpected argument '" + options->scores.front() + "'";
        return false;
    }
    // Comes after the test for exactly one score, so front() has an element to return. An output
    // given with -o, "-" included, is left as it is.
    if (render && options->output.empty()) {
        options->output = DefaultOutput(options->scores.front());
    }
    return true;
}

// The first plain argument names the command unless an option already did; "--" ends the
// options, so a score's name may begin with '-'.
bool ParseArguments(int argc, char** argv, PlayerOptions* options, std::string* error) {
    *options = PlayerOptions{PlayerCommand::help, {}, {}, false, noStopAfter, {}, {}};
    bool commandGiven = false;
    bool renderOptionSeen = false;
    bool optionsEnded = false;
    for (int index = 1; index < argc; index++) {
        const char* argument = argv[index];
        // A lone "-" is a plain argument. For an empty argument the first comparison fails, so
        // argument[1] is not read.
        bool isOption = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
        // Only the first "--" ends the options; a later one is a plain argument like any other.
        if (isOption && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (isOption) {
            // May advance index past the option's value.
            if (!ParseOption(argc, argv, &index, options, &commandGiven, &renderOptionSeen,
                             error)) {
                return false;
            }
        } else if (!commandGiven && std::strcmp(argument, "render") == 0) {
            // The result can be ignored: commandGiven is false here, so SetCommand cannot fail.
            // Once a command is set, these words are scores, so "render info" renders a score
            // named info.
            SetCommand(options, PlayerCommand::render, &commandGiven, error);
        } else if (!commandGiven && std::strcmp(argument, "info") == 0) {
            SetCommand(options, PlayerCommand::info, &commandGiven, error);
        } else if (!commandGiven && std::strcmp(argument, "play") == 0) {
            SetCommand(options, PlayerCommand::play, &commandGiven, error);
        } else if (!commandGiven) {
            *error = std::string("unknown command '") + argument + "'";
            return false;
        } else {
            options->scores.push_back(argument);
        }
    }
    // Needed because options->command already holds help, which would otherwise pass for a
    // request.
    if (!commandGiven) {
        *error = "no command given";
        return false;
    }
    return CheckCommand(options, renderOptionSeen, error);
}

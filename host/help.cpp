// The help texts, made from the tables: the overview of the commands and the program's options,
// and each command's usage, options and details; and the help command that prints them.
#include <algorithm>
#include <filesystem>

#include "player.h"

namespace fs = std::filesystem;

// help's topic beside the commands: the score language.
constexpr char scoreTopic[] = "score";

// Builds the help text from the command and option tables and a few fixed strings. RunHelp picks
// one of three outputs by its operand: PrintOverview, PrintScoreHelp or PrintCommandHelp. The
// overview and the command help both pass their options to PrintOptions, which lays out each line
// with OptionColumn. Those printers take the stream from their caller, while the score help goes
// to stdout. Nothing is kept between calls.
static const char overviewUsage[] =
    "Usage: trvplay [--plugin PATH] COMMAND [OPTION]... [SCORE]...\n"
    "       trvplay --about | --config | --version | --help [COMMAND]\n"
    "Plays Tarvel scores (.trv) through the in_trv plug-in, driving it as the media player "
    "does.\n";

static const char overviewDetails[] =
    "'trvplay help COMMAND' and 'trvplay COMMAND --help' describe a command. The plug-in\n"
    "library is the one installed with trvplay (found beside the program's real path, so a\n"
    "link to trvplay works too); --plugin PATH or the environment variable TRVPLAY_PLUGIN\n"
    "names another. A score named - is read from standard input. Errors go to standard error\n"
    "as 'trvplay: FILE: what went wrong'. 'trvplay help score' says where the guide to\n"
    "writing scores is.\n"
    "Exit status: 0 success, 1 a file failed, 2 bad usage, 128+N ended by signal N.\n";

// "  -o, --output=FILE" or "      --raw": the left column of an option's line.
static std::string OptionColumn(const OptionEntry& entry) {
    // The std::string comes first so that + joins text; a literal plus a char would move a pointer
    // instead. Without a short name, four spaces stand in for "  -o", which keeps the long names
    // aligned.
    std::string column = entry.shortName != 0 ? std::string("  -") + entry.shortName : "    ";
    if (entry.longName != nullptr) {
        column += std::string(entry.shortName != 0 ? ", --" : "  --") + entry.longName;
    }
    if (entry.valueName != nullptr) {
        // A value follows a long name after '=', but a short name standing alone after a space, as
        // in "  -n N".
        column += entry.longName != nullptr ? '=' : ' ';
        column += entry.valueName;
    }
    return column;
}

// Takes two passes, since the width of the widest column must be known before the first line is
// printed.
static void PrintOptions(std::span<const OptionEntry> options, std::FILE* stream) {
    size_t width = 0;
    for (const OptionEntry& entry : options) {
        width = std::max(width, OptionColumn(entry).size());
    }
    std::fputs("\nOptions:\n", stream);
    for (const OptionEntry& entry : options) {
        std::string column = OptionColumn(entry);
        // The width is at least the size of each column, so resize only pads and never cuts. With
        // "  -o, --output=FILE" (19 characters) as the widest, "      --raw" (11) gets 10 spaces
        // and both help texts start after 21 characters.
        column.resize(width + 2, ' ');
        std::fprintf(stream, "%s%s\n", column.c_str(), entry.help);
    }
}

void PrintOverview(std::FILE* stream) {
    std::fputs(overviewUsage, stream);
    std::fputs("\nCommands:\n", stream);
    // The names are aligned as in PrintOptions: if "render" is the longest, "help" is padded to 8
    // characters before its summary.
    size_t width = 0;
    for (const CommandEntry* command : Commands()) {
        width = std::max(width, std::string(command->name).size());
    }
    for (const CommandEntry* command : Commands()) {
        std::string name = command->name;
        name.resize(width + 2, ' ');
        std::fprintf(stream, "  %s%s\n", name.c_str(), command->summary);
    }
    PrintOptions(GlobalOptions(), stream);
    std::fprintf(stream, "\n%s", overviewDetails);
}

// The format adds the full stop after the summary, so the summary in a table entry goes without
// one.
void PrintCommandHelp(const CommandEntry& command, std::FILE* stream) {
    std::fprintf(stream, "Usage: trvplay %s [OPTION]... %s\n%s.\n", command.name, command.operands,
                 command.summary);
    std::vector<OptionEntry> options = OptionsOf(command);
    PrintOptions(options, stream);
    std::fprintf(stream, "\n%s", command.details);
}

// The guide installed beside trvplay, else the one of the sources it was built from.
static std::string GuidePath() {
    // Passing an error_code makes is_regular_file return false for a path it cannot examine, where
    // the other overload would throw. The code itself is not read.
    std::error_code error;
    std::string program = ExecutablePath();
    if (!program.empty()) {
        fs::path installed = fs::path(program).parent_path() / TRV_INSTALLED_GUIDE;
        if (fs::is_regular_file(installed, error)) {
            // Folds any ".." in the joined path as text, without looking at the disk, so the
            // printed path is easier to read.
            return installed.lexically_normal().string();
        }
    }
    // Empty when neither guide is a regular file; PrintScoreHelp then names the places to look
    // instead.
    return fs::is_regular_file(TRV_SOURCE_GUIDE, error) ? TRV_SOURCE_GUIDE : "";
}

static const char scoreHelp[] =
    "The traps it warns of first: a repeated note is tied (write 4' 4 to strike it again);\n"
    "every bar line goes back to voice 1 (name each voice in each bar); percussion mode (_)\n"
    "holds for every voice (write _ after each drum voice's V, * before each melody); =, N,\n"
    "JxT and Y set the whole Pattern (change them with a new P); K takes effect at the next\n"
    "bar line. 'trvplay check SCORE' says where a score goes wrong.\n";

// help score: where the guide to writing scores is.
static void PrintScoreHelp() {
    // Held in a local so that the pointer from c_str() stays valid through the printf.
    std::string guide = GuidePath();
    std::printf("The guide to writing scores, from a first piece in five minutes to every "
                "symbol:\n  %s\n",
                guide.empty() ? "docs/score-language.md in trvplay's sources, or "
                                "share/doc/trvplay/score-language.md where it is installed"
                              : guide.c_str());
    std::fputs(scoreHelp, stdout);
}

// help [COMMAND | score]: the overview, a command's own help, or where the guide is.
int32_t RunHelp(const CommandLine& line) {
    // This check and the empty one below leave exactly one operand for the front() calls. The
    // program's --help option also lands here with the remaining arguments as operands, so
    // 'trvplay --help info' prints the same as 'trvplay help info'.
    if (line.operands.size() > 1) {
        return ReportUsageError(&helpCommand, "takes at most one command");
    }
    if (line.operands.empty()) {
        PrintOverview(stdout);
        return exitSuccess;
    }
    // Compared before the command lookup, so the topic would hide a command of the same name.
    if (line.operands.front() == scoreTopic) {
        PrintScoreHelp();
        return exitSuccess;
    }
    const CommandEntry* command = FindCommand(line.operands.front());
    if (command == nullptr) {
        return ReportUnknownCommand(line.operands.front());
    }
    PrintCommandHelp(*command, stdout);
    return exitSuccess;
}

static const char helpDetails[] =
    "With no COMMAND, lists the commands and the program's options. 'trvplay help score'\n"
    "says where the guide to writing scores is.\n";

// PrintCommandHelp shows this entry as "Usage: trvplay help [OPTION]... [COMMAND | score]".
// RunHelp also hands it to ReportUsageError, to tie a usage error to this command.
const CommandEntry helpCommand = {
    .name = "help",
    .operands = "[COMMAND | score]",
    .summary = "Show the help of a command, or the list of commands",
    .details = helpDetails,
    .options = {},
    .run = RunHelp,
};

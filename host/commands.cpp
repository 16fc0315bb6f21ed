// The table of trvplay's commands, the options that every command and the bare program take,
// finding a command by its name (or the one nearest a mistyped name) and the message funnels.
#include <algorithm>

#include "player.h"

// Table order matters twice: ReportUnknownCommand lists the names in it, and NearestCommand gives
// a tie to the earlier entry. A build without TRV_HAVE_PLAY has no playCommand here, so its name
// is then looked up, listed and suggested nowhere.
static const CommandEntry* const commandTable[] = {
    &renderCommand,
#ifdef TRV_HAVE_PLAY
    &playCommand,
#endif
    &infoCommand,
    &checkCommand,
    &helpCommand,
};

// A short name of 0 means the option has only its long form, and a null value name means it takes
// no value.
static const OptionEntry commonOptions[] = {
    {OptionId::plugin, "plugin", 0, "PATH", "load the plug-in library PATH"},
    {OptionId::help, "help", 'h', nullptr, "show this help"},
};

static const OptionEntry globalOptions[] = {
    {OptionId::about, "about", 0, nullptr, "show the plug-in's About message"},
    {OptionId::config, "config", 0, nullptr, "show the plug-in's configuration message"},
    {OptionId::plugin, "plugin", 0, "PATH", "load the plug-in library PATH"},
    {OptionId::version, "version", 'V', nullptr, "print trvplay's version"},
    {OptionId::help, "help", 'h', nullptr, "show this help, or a command's with its name"},
};

std::span<const CommandEntry* const> Commands() {
    return commandTable;
}

std::span<const OptionEntry> GlobalOptions() {
    return globalOptions;
}

// The result is a new vector with the command's own options first. A span made over it is valid
// only while the caller keeps the vector.
std::vector<OptionEntry> OptionsOf(const CommandEntry& command) {
    std::vector<OptionEntry> options(command.options.begin(), command.options.end());
    options.insert(options.end(), std::begin(commonOptions), std::end(commonOptions));
    return options;
}

const CommandEntry* FindCommand(const std::string& name) {
    for (const CommandEntry* command : commandTable) {
        if (name == command->name) {
            return command;
        }
    }
    return nullptr;
}

// Insertions, deletions, substitutions and swaps of neighbours that turn one name into the
// other (the optimal string alignment distance).
static size_t EditDistance(const std::string& from, const std::string& to) {
    // Cell (row, column) holds the distance between the first row characters of from and the first
    // column characters of to, so the extra row and column stand for empty prefixes.
    size_t columns = to.size() + 1;
    std::vector<size_t> table((from.size() + 1) * columns);
    auto at = [&](size_t row, size_t column) -> size_t& { return table[row * columns + column]; };
    for (size_t row = 0; row <= from.size(); row++) {
        for (size_t column = 0; column <= to.size(); column++) {
            // Against an empty prefix the distance is the other prefix's length.
            if (row == 0 || column == 0) {
                at(row, column) = row + column;
                continue;
            }
            size_t substitution = at(row - 1, column - 1) + (from[row - 1] != to[column - 1]);
            at(row, column) =
                std::min({at(row - 1, column) + 1, at(row, column - 1) + 1, substitution});
            // The last two characters of both prefixes are the same pair crossed over. For "paly"
            // and "play", cell (3, 3) becomes cell (1, 1) + 1 = 1, where substitutions alone would
            // give 2. The bounds keep row - 2 and column - 2 from wrapping.
            if (row > 1 && column > 1 && from[row - 1] == to[column - 2] &&
                from[row - 2] == to[column - 1]) {
                at(row, column) = std::min(at(row, column), at(row - 2, column - 2) + 1);
            }
        }
    }
    return at(from.size(), to.size());
}

// Close means at most two edits, and fewer than half of the name: "x" is close to nothing.
const CommandEntry* NearestCommand(const std::string& name) {
    constexpr size_t mostEdits = 2;
    const CommandEntry* nearest = nullptr;
    // Starting one past the limit lets the strict comparison below accept a distance of 2 but not
    // 3.
    size_t nearestDistance = mostEdits + 1;
    for (const CommandEntry* command : commandTable) {
        size_t distance = EditDistance(name, command->name);
        // Doubling the distance avoids the rounding of an integer half. A four-letter command
        // accepts one edit (2 < 4) but not two (4 < 4 fails), while a five-letter one accepts two
        // (4 < 5). The length is the command's, not that of the typed name.
        if (distance < nearestDistance && 2 * distance < std::string(command->name).size()) {
            nearest = command;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Passes no command on, so the hint printed is the general help, and returns the bad-usage status
// for the caller to hand on.
int32_t ReportUnknownCommand(const std::string& name) {
    std::string message = "unknown command '" + name + "'";
    const CommandEntry* nearest = NearestCommand(name);
    if (nearest != nullptr) {
        message += std::string("; did you mean '") + nearest->name + "'?";
    }
    message += "\nCommands:";
    for (const CommandEntry* command : Commands()) {
        message += std::string(" ") + command->name;
    }
    return ReportUsageError(nullptr, message);
}

int32_t ReportUsageError(const CommandEntry* command, const std::string& message) {
    if (command == nullptr) {
        std::fprintf(stderr, "trvplay: %s\nTry 'trvplay --help'.\n", message.c_str());
    } else {
        std::fprintf(stderr, "trvplay: %s: %s\nTry 'trvplay help %s'.\n", command->name,
                     message.c_str(), command->name);
    }
    return exitBadUsage;
}

// Both texts go through Printable, and the temporaries it returns live until fprintf is done with
// their characters.
void ReportError(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "trvplay: %s: %s\n", Printable(file).c_str(), Printable(reason).c_str());
}

// The file named when memory runs out.
static std::string fileWorkedOn;

// Keeps its own copy, so the name outlives the caller's string. Each call replaces the previous
// name.
void WorkOn(const std::string& file) {
    fileWorkedOn = file;
}

// The armed paths are removed before anything is printed, and the status is the same whether or
// not a file has been named.
int32_t ReportOutOfMemory() {
    RemoveArmedPaths();
    if (fileWorkedOn.empty()) {
        std::fputs("trvplay: out of memory\n", stderr);
    } else {
        ReportError(fileWorkedOn, outOfMemoryReason);
    }
    return exitFileFailed;
}

// Reading options with getopt_long from a table of OptionEntry: short and long forms, values
// joined (-oFILE, --output=FILE) or separate, "--" to end the options, and messages of our own.
#include <getopt.h>

#include "player.h"

// Options without a short form get getopt values past every character.
constexpr int32_t longOnlyBase = 256;

static int32_t GetoptValue(const OptionEntry& entry, size_t index) {
    return entry.shortName != 0 ? entry.shortName : longOnlyBase + static_cast<int32_t>(index);
}

// The name a message uses for an option: --long, or -s when it has no long name.
static std::string OptionName(const OptionEntry& entry) {
    return entry.longName != nullptr ? std::string("--") + entry.longName
                                     : std::string("-") + entry.shortName;
}

// getopt reports an unknown option by its character, or for a long one only by its position.
static std::string UnknownOptionMessage(char** argv) {
    if (optopt != 0 && optopt < longOnlyBase) {
        return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    }
    return std::string("unknown option '") + argv[optind - 1] + "'";
}

bool ReadOptions(int argc, char** argv, std::span<const OptionEntry> entries, bool stopAtOperand,
                 CommandLine* line, int* next, std::string* error) {
    // A leading ':' makes getopt return ':' for a missing value; '+' stops at the first operand.
    std::string shortOptions = stopAtOperand ? "+:" : ":";
    std::vector<option> longOptions;
    for (size_t index = 0; index < entries.size(); index++) {
        const OptionEntry& entry = entries[index];
        int32_t hasValue = entry.valueName != nullptr ? required_argument : no_argument;
        if (entry.shortName != 0) {
            shortOptions += entry.shortName;
            shortOptions += hasValue == required_argument ? ":" : "";
        }
        if (entry.longName != nullptr) {
            longOptions.push_back({entry.longName, hasValue, nullptr, GetoptValue(entry, index)});
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    optind = 0; // a fresh scan: the command's options are read after the global ones
    opterr = 0;
    for (;;) {
        int found = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (found == -1) {
            break;
        }
        if (found == '?') {
            *error = UnknownOptionMessage(argv);
            return false;
        }
        int32_t option = found == ':' ? optopt : found;
        for (size_t index = 0; index < entries.size(); index++) {
            const OptionEntry& entry = entries[index];
            if (option != GetoptValue(entry, index)) {
                continue;
            }
            if (found == ':') {
                *error = "option " + OptionName(entry) + " needs a value";
                return false;
            }
            if (entry.valueName != nullptr && optarg[0] == '\0') {
                *error = "option " + OptionName(entry) + " needs a value, not an empty one";
                return false;
            }
            line->options.push_back({entry.id, optarg != nullptr ? optarg : ""});
        }
    }
    *next = optind;
    return true;
}

bool HasOption(const CommandLine& line, OptionId id) {
    for (const OptionValue& option : line.options) {
        if (option.id == id) {
            return true;
        }
    }
    return false;
}

const std::string* LastValue(const CommandLine& line, OptionId id) {
    const std::string* value = nullptr;
    for (const OptionValue& option : line.options) {
        if (option.id == id) {
            value = &option.value;
        }
    }
    return value;
}

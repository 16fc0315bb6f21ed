// trvplay: plays Tarvel scores through the in_trv plug-in into WAV files, reports their lengths
// and titles, and shows the plug-in's messages, driving the plug-in as the media player does.
// The program's own options come first, then a command from the table and its options.
#include <new>

#include "player.h"

// --version, --help, --about and --config stand for the whole run: at most one of them.
static int32_t CountActions(const CommandLine& line) {
    int32_t count = 0;
    for (OptionId id : {OptionId::version, OptionId::help, OptionId::about, OptionId::config}) {
        count += HasOption(line, id) ? 1 : 0;
    }
    return count;
}

static int32_t RunAction(const CommandLine& global, const std::vector<std::string>& rest) {
    if (HasOption(global, OptionId::help)) {
        return RunHelp(CommandLine{{}, rest});
    }
    if (!rest.empty()) {
        return ReportUsageError(nullptr, "unexpected argument '" + rest.front() + "'");
    }
    if (HasOption(global, OptionId::version)) {
        std::printf("trvplay %s\n", TRV_VERSION);
        return exitSuccess;
    }
    OptionId which = HasOption(global, OptionId::about) ? OptionId::about : OptionId::config;
    return ShowPluginMessage(which, global);
}

static int32_t Run(int argc, char** argv) {
    CommandLine global;
    int32_t first = 0;
    std::string error;
    if (!ReadOptions(argc, argv, GlobalOptions(), true, &global, &first, &error)) {
        return ReportUsageError(nullptr, error);
    }
    std::vector<std::string> rest(argv + first, argv + argc);
    int32_t actions = CountActions(global);
    if (actions > 1) {
        return ReportUsageError(nullptr, "--version, --help, --about and --config go alone");
    }
    if (actions == 1) {
        return RunAction(global, rest);
    }
    if (rest.empty()) {
        return ReportUsageError(nullptr, "no command given");
    }
    const CommandEntry* command = FindCommand(rest.front());
    if (command == nullptr) {
        return ReportUnknownCommand(rest.front());
    }
    // The command's name stands where getopt expects the program's.
    CommandLine line{global.options, {}};
    int32_t operands = 0;
    if (!ReadOptions(argc - first, argv + first, OptionsOf(*command), false, &line, &operands,
                     &error)) {
        return ReportUsageError(command, error);
    }
    line.operands.assign(argv + first + operands, argv + argc);
    if (HasOption(line, OptionId::help)) {
        PrintCommandHelp(*command, stdout);
        return exitSuccess;
    }
    return command->run(line);
}

// Memory that runs out anywhere ends the run with a message, never with an abort.
int main(int argc, char** argv) {
    InstallSignalCleanup();
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return ReportOutOfMemory();
    }
}

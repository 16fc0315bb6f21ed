// trvplay info: one line per score, LENGTH_MS<TAB>TITLE, as the plug-in's GetFileInfo reports
// them; a score that cannot be read or does not compile gets -1 and a message saying why. With
// --details the lines the media player's file information dialog shows follow, indented.
#include "player.h"

static const OptionEntry infoOptions[] = {
    {OptionId::details, "details", 'd', nullptr,
     "add what the player's file information dialog shows: voices, Patterns, bars, tempo..."},
    {OptionId::json, "json", 0, nullptr,
     "print one JSON object a line for each score: length, title, summary, error"},
};

static const char infoDetails[] =
    "The title is the score's file name, without its directories. The length is -1 for a\n"
    "score that cannot be read or does not compile, and the exit status then 1. --json prints\n"
    "for each score the object of check --json with only the error among its diagnostics,\n"
    "read by the library built into trvplay rather than through the plug-in.\n";

// Room for the plug-in's description, which is a few short lines.
constexpr int32_t detailsCapacity = 4096;

// The plug-in's formatinformation text, each line indented by two spaces.
static void PrintDetails(const PluginHost& host, const ScoreFile& score) {
    char text[detailsCapacity];
    const char* path = score.path.c_str();
    if (host.extendedFileInfo == nullptr ||
        host.extendedFileInfo(path, "formatinformation", text, detailsCapacity) == 0) {
        return;
    }
    std::string lines = text;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        end = end == std::string::npos ? lines.size() : end;
        std::printf("  %s\n", lines.substr(start, end - start).c_str());
        start = end + 1;
    }
}

static bool PrintInfo(const PluginHost& host, const ScoreFile& score, bool details) {
    WorkOn(score.name);
    char title[fileInfoTitleCapacity];
    int32_t lengthMs = -1;
    std::string reason;
    bool readable = CheckScoreFile(score, &reason);
    // Without a length to report the plug-in names the title without reading the file.
    host.module->GetFileInfo(score.path.c_str(), title, readable ? &lengthMs : nullptr);
    std::printf("%d\t%s\n", static_cast<int>(lengthMs), Printable(title).c_str());
    if (details && readable) {
        PrintDetails(host, score);
    }
    std::fflush(stdout);
    if (!readable) {
        ReportError(score.name, reason);
    } else if (lengthMs == -1) {
        ReportScoreFailure(score);
    }
    return readable && lengthMs != -1;
}

static int32_t PrintInfoAsJson(const std::vector<ScoreFile>& scores) {
    int32_t status = exitSuccess;
    for (const ScoreFile& score : scores) {
        ScoreReport report = ReportScoreAsJson(score, false, false);
        std::printf("%s\n", report.json.c_str());
        status = report.ok ? status : exitFileFailed;
    }
    ReleaseScores();
    return status;
}

int32_t RunInfo(const CommandLine& line) {
    std::vector<ScoreFile> scores;
    if (int32_t taken = TakeScoreOperands(infoCommand, line, &scores); taken != exitSuccess) {
        return taken;
    }
    if (HasOption(line, OptionId::json)) {
        return PrintInfoAsJson(scores);
    }
    PluginHost host;
    if (!StartPlugin(line, &host)) {
        ReleaseScores();
        return exitFileFailed;
    }
    int32_t status = exitSuccess;
    for (const ScoreFile& score : scores) {
        if (!PrintInfo(host, score, HasOption(line, OptionId::details))) {
            status = exitFileFailed;
        }
    }
    StopPlugin(&host);
    ReleaseScores();
    return status;
}

const CommandEntry infoCommand = {
    .name = "info",
    .operands = "SCORE...",
    .summary = "Print each score's length in milliseconds and its title",
    .details = infoDetails,
    .options = infoOptions,
    .run = RunInfo,
};

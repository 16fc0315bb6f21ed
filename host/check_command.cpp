// trvplay check: compiles each score with the warnings pass and prints, in the form compilers
// use, where and why it does not compile, the traps it compiles into, or a one-line summary.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "player.h"
#include "trv/trv.h"

namespace {

const char checkDetails[] =
    "For a score that does not compile: FILE:LINE:COLUMN: error: MESSAGE, then the line of\n"
    "the score and a caret under the column. Lines count from 1 and end at a line feed;\n"
    "columns count bytes from 1, a tab or a byte above 0x7F one column each, as the reader\n"
    "takes them. Constructs that compile into something else than they seem to say get\n"
    "FILE:LINE:COLUMN: warning: MESSAGE in the same form; warnings change nothing and fail\n"
    "nothing. A score that compiles gets FILE: ok, LENGTH, then the voices that sound, the\n"
    "Patterns the score defines and its bars as written. The exit status is 1 when any score\n"
    "does not compile or cannot be read, or with -W error has a warning. --notes adds notes\n"
    "(FILE:LINE:COLUMN: note: MESSAGE) about repeated degrees that tie. --json prints one\n"
    "JSON object a line for each score instead: file, title, ok, length_ms, frames, summary\n"
    "(voices, patterns, bars, tempo_slowest, tempo_fastest, instruments) and diagnostics\n"
    "(line, column, code, severity, message); line 0 for a fault of the whole file. check\n"
    "uses the library built into trvplay and loads no plug-in.\n";

const OptionEntry checkOptions[] = {
    {OptionId::json, "json", 0, nullptr, "print one JSON object a line for each score"},
    {OptionId::warningsAs, nullptr, 'W', "error", "-W error (-Werror): a warning fails its score"},
    {OptionId::noWarnings, nullptr, 'w', nullptr, "leave out the warnings"},
    {OptionId::notes, "notes", 0, nullptr, "add the notes about repeated degrees that tie"},
};

// What the command line asks of each score's check.
struct CheckRequest {
    bool json;
    bool warnings;      // reported at all
    bool warningsFail;  // -W error
    bool notes;
};

constexpr uint32_t widestSourceLine = 120; // columns shown of a longer line, around the caret
constexpr uint32_t columnsBeforeCaret = 60;
constexpr size_t lengthTextCapacity = 32;

struct ScoreCheck {
    const std::string* name;
    std::string text;
    const CheckRequest* request;
    int32_t warnings; // printed so far
};

// Every byte is one column, as the reader counts them; the bytes it passes over are shown as a
// space (a tab) or '?'.
char ShownByte(uint8_t byte) {
    if (byte == '\t') {
        return ' ';
    }
    return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
}

// The line of the diagnostic, which starts column - 1 bytes before it and ends at its line feed
// (or CR LF), and a caret under the column.
void PrintSourceLine(const std::string& text, const trv_diagnostic& diagnostic) {
    size_t offset = std::min<size_t>(diagnostic.offset, text.size());
    size_t lineStart = offset - std::min<size_t>(offset, diagnostic.column - 1);
    size_t lineEnd = text.find('\n', offset);
    lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd;
    if (lineEnd > lineStart && lineEnd < text.size() && text[lineEnd - 1] == '\r') {
        lineEnd--;
    }
    size_t first = lineStart;
    std::string shown;
    if (lineEnd - first > widestSourceLine && diagnostic.column > columnsBeforeCaret) {
        first += diagnostic.column - columnsBeforeCaret;
        shown = "...";
    }
    size_t prefix = shown.size();
    for (size_t i = first; i < lineEnd && i - first < widestSourceLine; i++) {
        shown += ShownByte(static_cast<uint8_t>(text[i]));
    }
    if (lineEnd - first > widestSourceLine) {
        shown += "...";
    }
    size_t caret = lineStart + diagnostic.column - 1 - first + prefix;
    std::printf("    %s\n    %s^\n", shown.c_str(), std::string(caret, ' ').c_str());
}

// FILE:LINE:COLUMN: SEVERITY: MESSAGE and the source line, or FILE: error: MESSAGE for a fault
// of the whole score.
const char* SeverityName(int severity) {
    switch (severity) {
    case TRV_SEVERITY_ERROR: return "error";
    case TRV_SEVERITY_NOTE: return "note";
    default: return "warning";
    }
}

void PrintDiagnostic(void* user, const trv_diagnostic* diagnostic) {
    ScoreCheck& check = *static_cast<ScoreCheck*>(user);
    if (diagnostic->severity != TRV_SEVERITY_ERROR && !check.request->warnings) {
        return;
    }
    check.warnings += diagnostic->severity == TRV_SEVERITY_WARNING ? 1 : 0;
    const char* severity = SeverityName(diagnostic->severity);
    if (diagnostic->line == 0) {
        std::printf("%s: %s: %s\n", check.name->c_str(), severity, diagnostic->message);
        return;
    }
    std::printf("%s:%u:%u: %s: %s\n", check.name->c_str(), diagnostic->line, diagnostic->column,
                severity, diagnostic->message);
    PrintSourceLine(check.text, *diagnostic);
}

std::string Plural(uint32_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// LENGTH_MS ms (LENGTH as every frontend shows it), the milliseconds cut off as the player
// reports them.
std::string LengthText(const trv_song* song) {
    char clock[lengthTextCapacity];
    trv_format_length(trv_song_frames(song), clock, sizeof(clock));
    return std::to_string(trv_song_length_ms(song)) + " ms (" + clock + ")";
}

void PrintSummary(const std::string& name, const trv_song* song) {
    trv_summary summary;
    trv_song_summary(song, &summary);
    std::printf("%s: ok, %s, %s sounding, %s defined, %s as written\n", name.c_str(),
                LengthText(song).c_str(), Plural(summary.voices, "voice").c_str(),
                Plural(summary.patterns, "Pattern").c_str(), Plural(summary.bars, "bar").c_str());
}

// False when the score cannot be read or does not compile, or -W error met a warning.
bool CheckScore(const ScoreFile& score, const CheckRequest& request) {
    WorkOn(score.name);
    std::string reason;
    ScoreCheck check{&score.name, {}, &request, 0};
    if (!CheckScoreFile(score, &reason) || !ReadScoreText(score, &check.text, &reason)) {
        ReportError(score.name, reason);
        return false;
    }
    uint32_t flags = request.notes ? TRV_CHECK_NOTES : 0;
    if (trv_check_memory_flags(check.text.data(), check.text.size(), flags, PrintDiagnostic,
                               &check) != 0) {
        return false;
    }
    trv_diagnostic error;
    trv_song* song = trv_song_open_memory(check.text.data(), check.text.size(), &error);
    if (song == nullptr) {
        PrintDiagnostic(&check, &error);
        return false;
    }
    PrintSummary(score.name, song);
    trv_song_free(song);
    return !request.warningsFail || check.warnings == 0;
}

bool CheckScoreAsJson(const ScoreFile& score, const CheckRequest& request) {
    ScoreReport report = ReportScoreAsJson(score, request.warnings, request.notes);
    std::printf("%s\n", report.json.c_str());
    return report.ok && (!request.warningsFail || report.warnings == 0);
}

// -W takes one value, error, as compilers spell -Werror.
bool ReadCheckRequest(const CommandLine& line, CheckRequest* request) {
    const std::string* warningsAs = LastValue(line, OptionId::warningsAs);
    if (warningsAs != nullptr && *warningsAs != "error") {
        ReportUsageError(&checkCommand, "-W takes 'error' (-Werror), not '" + *warningsAs + "'");
        return false;
    }
    request->json = HasOption(line, OptionId::json);
    request->warnings = !HasOption(line, OptionId::noWarnings);
    request->warningsFail = warningsAs != nullptr;
    request->notes = HasOption(line, OptionId::notes);
    return true;
}

int32_t RunCheck(const CommandLine& line) {
    CheckRequest request{};
    if (!ReadCheckRequest(line, &request)) {
        return exitBadUsage;
    }
    std::vector<ScoreFile> scores;
    if (int32_t taken = TakeScoreOperands(checkCommand, line, &scores); taken != exitSuccess) {
        return taken;
    }
    int32_t status = exitSuccess;
    for (const ScoreFile& score : scores) {
        bool passed = request.json ? CheckScoreAsJson(score, request) : CheckScore(score, request);
        if (!passed) {
            status = exitFileFailed;
        }
        std::fflush(stdout);
    }
    ReleaseScores();
    return status;
}

} // namespace

const CommandEntry checkCommand = {
    .name = "check",
    .operands = "SCORE...",
    .summary = "Say where and why each score does not compile, and warn of its traps",
    .details = checkDetails,
    .options = checkOptions,
    .run = RunCheck,
};

// trvplay check: compiles each score with the warnings pass and prints, in the form compilers
// use, where and why it does not compile, the traps it compiles into, or a one-line summary.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "player.h"

namespace {

const char checkDetails[] =
    "For a score that does not compile: FILE:LINE:COLUMN: error: MESSAGE, then the line of\n"
    "the score and a caret under the column. Lines count from 1 and end at a line feed;\n"
    "columns count bytes from 1, a tab or a byte above 0x7F one column each, as the reader\n"
    "takes them. Constructs that compile into something else than they seem to say get\n"
    "FILE:LINE:COLUMN: warning: MESSAGE in the same form; warnings change nothing and fail\n"
    "nothing. A score that compiles gets FILE: ok, LENGTH (M:SS.mmm), N voices, P Patterns,\n"
    "B bars. The exit status is 1 when any score does not compile or cannot be read.\n"
    "check uses the compiler built into trvplay and loads no plug-in.\n";

constexpr uint32_t messageCapacity = 512;
constexpr uint32_t widestSourceLine = 120; // columns shown of a longer line, around the caret
constexpr uint32_t columnsBeforeCaret = 60;
constexpr uint64_t framesPerSecond = pcmSampleRate;

struct ScoreCheck {
    std::string name;
    std::string text;
    std::vector<trv::CompileWarning> warnings;
    trv::SourcePosition last; // of the diagnostic printed last, where the next count goes on
    bool placed;              // last holds a position
};

void TakeWarning(void* data, const trv::CompileWarning& warning) {
    static_cast<ScoreCheck*>(data)->warnings.push_back(warning);
}

trv::SourceText TextOf(const ScoreCheck& check) {
    return trv::SourceText{reinterpret_cast<const uint8_t*>(check.text.data()),
                           static_cast<uint32_t>(check.text.size())};
}

// Every byte is one column, as the reader counts them; the bytes it passes over are shown as a
// space (a tab) or '?'.
char ShownByte(uint8_t byte) {
    if (byte == '\t') {
        return ' ';
    }
    return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
}

void PrintSourceLine(const ScoreCheck& check, const trv::SourcePosition& position) {
    uint32_t first = position.lineStart;
    uint32_t end = position.lineEnd;
    std::string prefix;
    if (end - first > widestSourceLine && position.column > columnsBeforeCaret) {
        first += position.column - columnsBeforeCaret;
        prefix = "...";
    }
    std::string shown = prefix;
    for (uint32_t i = first; i < end && i - first < widestSourceLine; i++) {
        shown += ShownByte(static_cast<uint8_t>(check.text[i]));
    }
    if (end - first > widestSourceLine) {
        shown += "...";
    }
    uint32_t caret = position.lineStart + position.column - 1 - first + prefix.size();
    std::printf("    %s\n    %s^\n", shown.c_str(), std::string(caret, ' ').c_str());
}

// Warnings come in the order of their offsets, so the text is read once however many there are.
void PrintDiagnostic(ScoreCheck* check, uint32_t offset, const char* severity,
                     const char* message) {
    trv::SourcePosition position =
        trv::LocateOffset(TextOf(*check), offset, check->placed ? &check->last : nullptr);
    check->last = position;
    check->placed = true;
    std::printf("%s:%u:%u: %s: %s\n", check->name.c_str(), position.line, position.column,
                severity, message);
    PrintSourceLine(*check, position);
}

void PrintWarnings(ScoreCheck* check) {
    std::stable_sort(check->warnings.begin(), check->warnings.end(),
                     [](const trv::CompileWarning& a, const trv::CompileWarning& b) {
                         return a.offset < b.offset;
                     });
    char message[messageCapacity];
    for (const trv::CompileWarning& warning : check->warnings) {
        trv::DescribeCompileWarning(warning, TextOf(*check), message, messageCapacity);
        PrintDiagnostic(check, warning.offset, "warning", message);
    }
}

std::string Plural(int32_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// LENGTH (M:SS.mmm), in whole milliseconds cut off as the player reports them.
std::string LengthText(uint64_t frames) {
    uint64_t ms = frames * 1000 / framesPerSecond;
    char clock[48];
    std::snprintf(clock, sizeof(clock), "%llu ms (%llu:%02llu.%03llu)",
                  static_cast<unsigned long long>(ms), static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return clock;
}

bool IsFileFault(trv::CompileErrorKind kind) {
    return kind == trv::CompileErrorKind::fileCannotOpen ||
           kind == trv::CompileErrorKind::fileCannotRead ||
           kind == trv::CompileErrorKind::fileTooLarge ||
           kind == trv::CompileErrorKind::outOfMemory;
}

bool ReadText(const std::string& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.is_open() && !file.bad();
}

// False when the score cannot be read or does not compile.
bool CheckScore(const ScoreFile& score) {
    std::string reason;
    if (!CheckScoreFile(score, &reason)) {
        ReportError(score.name, reason);
        return false;
    }
    ScoreCheck check{score.name, {}, {}, {}, false};
    trv::WarningSink sink{&check, TakeWarning};
    trv::CompileReport report{&sink, {}, {}, nullptr, 0};
    trv::BlockArena arena;
    trv::InitArena(&arena);
    const trv::Song* song = trv::CompileScore(&arena, score.path.c_str(), &report);
    uint64_t frames = song == nullptr ? 0 : song->frameCount;
    trv::ReleaseAll(&arena);
    char message[messageCapacity];
    if (IsFileFault(report.fault.kind) || !ReadText(score.path, &check.text)) {
        trv::CompileFault fault = report.fault;
        fault.kind = IsFileFault(fault.kind) ? fault.kind : trv::CompileErrorKind::fileCannotRead;
        trv::DescribeCompileFault(fault, trv::SourceText{nullptr, 0}, message, messageCapacity);
        ReportError(score.name, message);
        return false;
    }
    PrintWarnings(&check);
    trv::DescribeCompileFault(report.fault, TextOf(check), message, messageCapacity);
    if (report.fault.kind == trv::CompileErrorKind::noMusic) {
        std::printf("%s: error: %s\n", score.name.c_str(), message);
        return false;
    }
    if (report.fault.kind != trv::CompileErrorKind::none) {
        PrintDiagnostic(&check, report.fault.offset, "error", message);
        return false;
    }
    const trv::ScoreSummary& summary = report.summary;
    std::printf("%s: ok, %s, %s, %s, %s\n", score.name.c_str(), LengthText(frames).c_str(),
                Plural(summary.voices, "voice").c_str(),
                Plural(summary.patterns, "Pattern").c_str(), Plural(summary.bars, "bar").c_str());
    return true;
}

int32_t RunCheck(const CommandLine& line) {
    std::vector<ScoreFile> scores;
    if (int32_t taken = TakeScoreOperands(checkCommand, line, &scores); taken != exitSuccess) {
        return taken;
    }
    int32_t status = exitSuccess;
    for (const ScoreFile& score : scores) {
        if (!CheckScore(score)) {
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
    .options = {},
    .run = RunCheck,
};

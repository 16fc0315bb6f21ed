// The machine-readable report of check --json and info --json: one JSON object a line for each
// score, with its length, title, summary and diagnostics, for editors and scripts.
#include <filesystem>

#include "json_text.h"
#include "player.h"
#include "trv/trv.h"

namespace {

constexpr size_t titleCapacity = 4096;

// A diagnostic kept past the callback that delivered it, so the message is a copy of its own. Line
// and column are 0 where the file itself could not be read.
struct Diagnostic {
    int32_t severity;
    int32_t code;
    uint32_t line;
    uint32_t column;
    std::string message;
};

struct DiagnosticList {
    std::vector<Diagnostic> items;
    bool warnings; // keep the warnings, not only the error
    bool notes;    // ask for the optional notes too
};

// The callback for trv_check_memory_flags, with the DiagnosticList as its user pointer. Errors are
// kept whatever the flags say; notes pass by the same flag as warnings, so asking for notes alone
// lists none.
void CollectDiagnostic(void* user, const trv_diagnostic* diagnostic) {
    DiagnosticList* list = static_cast<DiagnosticList*>(user);
    if (diagnostic->severity == TRV_SEVERITY_ERROR || list->warnings) {
        list->items.push_back({diagnostic->severity, diagnostic->code, diagnostic->line,
                               diagnostic->column, diagnostic->message});
    }
}

const char* SeverityName(int32_t severity) {
    switch (severity) {
    case TRV_SEVERITY_ERROR: return "error";
    case TRV_SEVERITY_NOTE: return "note";
    default: return "warning";
    }
}

// AddMember is given values already in JSON form: numbers as plain digits, text through
// JsonString.
std::string DiagnosticJson(const Diagnostic& diagnostic) {
    JsonObject object;
    AddMember(&object, "line", std::to_string(diagnostic.line));
    AddMember(&object, "column", std::to_string(diagnostic.column));
    AddMember(&object, "code", std::to_string(diagnostic.code));
    AddMember(&object, "severity", JsonString(SeverityName(diagnostic.severity)));
    AddMember(&object, "message", JsonString(diagnostic.message));
    return CloseObject(object);
}

// The letters of the Instruments the score gave a sound, as "ADF".
std::string InstrumentLetters(uint32_t bits) {
    std::string letters;
    // Bit 0 stands for A and bit 15 for P; higher bits are ignored. For 0x29, bits 0, 3 and 5 are
    // set, which gives "ADF"; 0 gives an empty string.
    for (int32_t letter = 0; letter < 16; letter++) {
        if ((bits >> letter & 1) != 0) {
            letters += static_cast<char>('A' + letter);
        }
    }
    return letters;
}

// Needs a compiled song; the caller writes null in place of the summary when there is none.
std::string SummaryJson(const trv_song* song) {
    trv_summary summary;
    trv_song_summary(song, &summary);
    JsonObject object;
    AddMember(&object, "voices", std::to_string(summary.voices));
    AddMember(&object, "patterns", std::to_string(summary.patterns));
    AddMember(&object, "bars", std::to_string(summary.bars));
    AddMember(&object, "tempo_slowest", std::to_string(summary.tempo_slowest));
    AddMember(&object, "tempo_fastest", std::to_string(summary.tempo_fastest));
    AddMember(&object, "instruments", JsonString(InstrumentLetters(summary.instruments)));
    return CloseObject(object);
}

// A file the library is not handed: missing or unreadable, or no regular file at all.
Diagnostic FileDiagnostic(const ScoreFile& score, const std::string& reason) {
    std::error_code error;
    // CheckScoreFile hands back only words, so the type is looked up again to choose the code. A
    // missing or regular file gets TRV_ERROR_FILE_CANNOT_OPEN, a directory or a pipe
    // TRV_ERROR_FILE_CANNOT_READ.
    std::filesystem::file_type type = std::filesystem::status(score.path, error).type();
    bool opened = type == std::filesystem::file_type::regular ||
                  type == std::filesystem::file_type::not_found;
    return {TRV_SEVERITY_ERROR, opened ? TRV_ERROR_FILE_CANNOT_OPEN : TRV_ERROR_FILE_CANNOT_READ,
            0, 0, reason};
}

// The song, or nullptr with the reason in the list.
trv_song* CompileForReport(const ScoreFile& score, DiagnosticList* list) {
    std::string reason;
    std::string text;
    if (!CheckScoreFile(score, &reason) || !ReadScoreText(score, &text, &reason)) {
        list->items.push_back(FileDiagnostic(score, reason));
        return nullptr;
    }
    uint32_t flags = list->notes ? TRV_CHECK_NOTES : 0;
    // On a nonzero result the callback has been given the diagnostics, so nothing is added here.
    // On 0 the list may still have gained warnings or notes.
    if (trv_check_memory_flags(text.data(), text.size(), flags, CollectDiagnostic, list) != 0) {
        return nullptr;
    }
    trv_diagnostic error;
    trv_song* song = trv_song_open_memory(text.data(), text.size(), &error);
    if (song == nullptr) {
        // Opening the song reports through its own struct, not the callback, so its error is put
        // in the list by hand.
        CollectDiagnostic(list, &error);
    }
    return song;
}

} // namespace

// Builds the same members whether or not the score compiles, so a script can rely on them: without
// a song, ok is false, and length_ms, frames and summary are null.
ScoreReport ReportScoreAsJson(const ScoreFile& score, bool warnings, bool notes) {
    DiagnosticList list{{}, warnings, notes};
    trv_song* song = CompileForReport(score, &list);
    ScoreReport report{{}, song != nullptr, 0};
    std::vector<std::string> diagnostics;
    for (const Diagnostic& diagnostic : list.items) {
        diagnostics.push_back(DiagnosticJson(diagnostic));
        // Notes and errors are not counted. Without the warnings flag the list holds no warnings,
        // so the count stays 0.
        report.warnings += diagnostic.severity == TRV_SEVERITY_WARNING ? 1 : 0;
    }
    char title[titleCapacity];
    // Made from the name the user gave, not from the path or the song, so a score that fails still
    // has a title.
    trv_title_from_path(score.name.c_str(), title, sizeof(title));
    JsonObject object;
    AddMember(&object, "file", JsonString(score.name));
    AddMember(&object, "title", JsonString(title));
    AddMember(&object, "ok", song != nullptr ? "true" : "false");
    AddMember(&object, "length_ms",
              song != nullptr ? std::to_string(trv_song_length_ms(song)) : "null");
    AddMember(&object, "frames", song != nullptr ? std::to_string(trv_song_frames(song)) : "null");
    AddMember(&object, "summary", song != nullptr ? SummaryJson(song) : "null");
    AddMember(&object, "diagnostics", JsonArray(diagnostics));
    report.json = CloseObject(object);
    // Comes last because the length, the frames and the summary above are read from the song.
    trv_song_free(song);
    return report;
}

// The records behind the library's handles and the helpers its files share.
#pragma once

#include <cstddef>

#include "compiler/compiler.h"
#include "synth/synth.h"
#include "trv/trv.h"

// A compiled score: every block of its Song and tables in one arena. Never changes once open.
struct trv_song {
    trv::BlockArena arena;
    const trv::Song* song;
    const trv::SynthTables* tables;
};

// One position in a song.
struct trv_player {
    trv::SynthState state;
};

namespace trv {

// The library's code of each kind of compile error and warning.
int ErrorCode(CompileErrorKind kind);
int WarningCode(CompileWarningKind kind);

// Compiles the text with the warnings pass and reports each warning (and with notes each
// optional note), then the error, if any, as trvplay check words and places them; returns the
// number of errors (0 or 1).
int CheckText(SourceText text, bool notes, trv_report_fn report, void* user);

// Fills a diagnostic of a fault of the file itself (line 0), the message given.
void FileDiagnostic(trv_diagnostic* diagnostic, CompileErrorKind kind, const char* message);

// Writes text as snprintf would: at most capacity bytes, terminated, and the whole length.
size_t CopyOut(const char* text, size_t length, char* out, size_t capacity);

} // namespace trv

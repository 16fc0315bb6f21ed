/* libtrv: the engine that plays Tarvel scores, behind a small C interface.
 *
 * A score (the text of a .trv file) compiles into a song: immutable, shared by any number of
 * threads. A player is one position in a song: it renders 44,100 Hz 16-bit stereo PCM from
 * wherever it stands, and moves to any frame at once. Checking a score reports its warnings
 * and its error with the lines, columns and words of `trvplay check`.
 *
 * Every function is safe with any bytes and with the NULLs documented below; none throws or
 * aborts. Compiles as C99 and as C++. */
#ifndef TRV_TRV_H
#define TRV_TRV_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(TRV_SHARED_BUILD)
#define TRV_API __declspec(dllexport)
#elif defined(__GNUC__)
#define TRV_API __attribute__((visibility("default")))
#else
#define TRV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions ---------------------------------------------------------------------------- */

/* TRV_VERSION_MAJOR, TRV_VERSION_MINOR and TRV_VERSION_PATCH: the version of this header. */
#include "trv/version.h"

/* MAJOR << 16 | MINOR << 8 | PATCH of the library that runs, which may be newer than the
 * header a program was built with (same MAJOR: same ABI). */
TRV_API uint32_t trv_version(void);
/* "MAJOR.MINOR.PATCH"; static storage. */
TRV_API const char* trv_version_string(void);

/* ---- The fixed output format ------------------------------------------------------------- */

#define TRV_SAMPLE_RATE 44100
#define TRV_CHANNELS 2

/* ---- Diagnostics ------------------------------------------------------------------------- */

#define TRV_SEVERITY_ERROR 1
#define TRV_SEVERITY_WARNING 2
#define TRV_SEVERITY_NOTE 3 /* an optional note, reported only where asked for (TRV_CHECK_NOTES) */

/* Error codes: the rule a score (or its file) broke. Stable numbers; new ones are appended. */
#define TRV_ERROR_FILE_CANNOT_OPEN 1        /* the file does not exist or may not be read */
#define TRV_ERROR_FILE_CANNOT_READ 2        /* a read failed, or the path is no regular file */
#define TRV_ERROR_FILE_TOO_LARGE 3          /* over 2 GiB of text */
#define TRV_ERROR_OUT_OF_MEMORY 4
#define TRV_ERROR_HEX_DIGIT_EXPECTED 5      /* V L O < > = U Z ) J..R J..S J..T P R */
#define TRV_ERROR_LETTER_EXPECTED 6         /* J and Y: an Instrument letter A to P */
#define TRV_ERROR_DURATION_TOO_LONG 7       /* more than 255 ticks */
#define TRV_ERROR_DEGREE_EXPECTED 8         /* after a + or - prefix */
#define TRV_ERROR_DEGREE_G_NOT_ALLOWED 9    /* -G, or a plain G in mode @ or _ */
#define TRV_ERROR_SYMBOL_CANNOT_START 10    /* a statement begins with a symbol no rule takes */
#define TRV_ERROR_TEMPO_ZERO 11             /* =00 or =01 */
#define TRV_ERROR_INSTRUMENT_FORM_EXPECTED 12 /* J x not followed by R, S or T */
#define TRV_ERROR_KEY_COUNT_EXPECTED 13     /* K not followed by 0 to 7 */
#define TRV_ERROR_KEY_SIGN_EXPECTED 14      /* K n not followed by # or & */
#define TRV_ERROR_STEPS_LETTER_EXPECTED 15  /* N not followed by H, Q, I, S or T */
#define TRV_ERROR_PAN_PRESET_OUT_OF_RANGE 16 /* Z A to Z F */
#define TRV_ERROR_PAN_SIDE_FULL 17          /* a ninth L or R after ZZ */
#define TRV_ERROR_PATTERN_NAME_TAKEN 18     /* P hh with a name an earlier Pattern has */
#define TRV_ERROR_PATTERN_NAME_UNKNOWN 19   /* R 00, or R hh naming no earlier Pattern */
#define TRV_ERROR_NO_MUSIC 20               /* the score compiles to no time at all (line 0) */

/* Warning codes: constructs that compile into something else than they seem to say. */
#define TRV_WARNING_BAR_NUMBER_SWALLOWS 101   /* M takes symbols for its bar number */
#define TRV_WARNING_ARGUMENT_RUNS_ON 102      /* a degree straight after a complete argument */
#define TRV_WARNING_NO_DURATION_YET 103       /* a note before any duration letter: 1 tick */
#define TRV_WARNING_VOICE_ENDS_EARLY 104      /* a voice's notes run out before its bar's end */
#define TRV_WARNING_COMMENT_ENDS_EARLY 105    /* a comment stops at a tab or a byte over 0x7F */
#define TRV_WARNING_PAN_LETTERS_RUN_ON 106    /* ZZ takes L or R from the next line */
#define TRV_WARNING_PATTERN_NAME_DETACHED 107 /* P, a gap and two hex digits: two notes */
#define TRV_WARNING_PATTERN_SETTING_LATE 108  /* = N J..T Y after notes of its Pattern */
#define TRV_WARNING_KEY_IN_BAR 109            /* K takes effect at the next bar line */
#define TRV_WARNING_NOTES_AFTER_REPEAT 110    /* notes after R are read but not played */
#define TRV_WARNING_PERCUSSION_ACCIDENTAL 111 /* an accidental on a percussion sound */
#define TRV_WARNING_INSTRUMENT_REDEFINED 112  /* the last definition of a letter holds */
#define TRV_WARNING_REPEAT_UNCLOSED 113       /* ( that no ) follows */
#define TRV_WARNING_REPEAT_NESTED 114         /* ( inside a repeat restarts it */
#define TRV_WARNING_REPEAT_UNOPENED 115       /* ) that closes no ( */
#define TRV_WARNING_INSTRUMENT_SILENT 116     /* a voice plays an Instrument without a sound */
#define TRV_WARNING_ARGUMENT_ON_NEXT_LINE 117 /* a directive's argument from the next line */
#define TRV_WARNING_PERCUSSION_CARRIED 118    /* percussion mode left for a later voice */
#define TRV_WARNING_VOICE_AFTER_BAR_LINE 119  /* notes go back to voice 1 after a bar line */
#define TRV_WARNING_BYTES_ABOVE_ASCII 120     /* bytes above 0x7F in the music, skipped */
#define TRV_WARNING_REPEATED_DEGREE_TIES 121  /* a note, only where notes are asked for: the
                                                 same degree again ties onto the note before */

#define TRV_MESSAGE_CAPACITY 512

typedef struct trv_diagnostic {
    int severity;     /* TRV_SEVERITY_ERROR, TRV_SEVERITY_WARNING or TRV_SEVERITY_NOTE */
    int code;         /* TRV_ERROR_... or TRV_WARNING_...; 0 = none */
    uint32_t line;    /* 1-based; 0 for a fault of the file itself or of the whole score */
    uint32_t column;  /* 1-based, in bytes, as `trvplay check` prints it; 0 with line 0 */
    uint64_t offset;  /* byte offset of the symbol in the text */
    char message[TRV_MESSAGE_CAPACITY]; /* the words `trvplay check` prints after "error: " or
                                           "warning: ", UTF-8, NUL-terminated */
} trv_diagnostic;

/* ---- Songs ------------------------------------------------------------------------------- */

/* A compiled score: immutable once opened; any number of threads may read it at once. */
typedef struct trv_song trv_song;

/* Compiles size bytes (any bytes; data may be NULL when size is 0). Returns NULL when the text
 * does not compile, holds no music or memory runs out, and then fills *error when error is not
 * NULL; a returned song is complete, never partial. The bytes are not kept. */
TRV_API trv_song* trv_song_open_memory(const void* data, size_t size, trv_diagnostic* error);
/* The same for a file; path in UTF-8 on every platform. A directory, FIFO or device is refused
 * (TRV_ERROR_FILE_CANNOT_READ, line 0); a missing file gives TRV_ERROR_FILE_CANNOT_OPEN, with
 * the system's reason in the message. */
TRV_API trv_song* trv_song_open_file(const char* path, trv_diagnostic* error);
/* NULL is allowed. Every player of the song must be freed first. */
TRV_API void trv_song_free(trv_song* song);

/* The exact length in frames; 0 for NULL. */
TRV_API uint64_t trv_song_frames(const trv_song* song);
/* What the plug-in's GetLength says: frames x 1000 / 44,100 rounded down, or INT32_MAX when
 * that does not fit; 0 for NULL. */
TRV_API int32_t trv_song_length_ms(const trv_song* song);

/* What the score's text writes, counted once by the compiler and shown the same way by every
 * frontend. */
typedef struct trv_summary {
    uint32_t voices;        /* V numbers with at least one note that sounds */
    uint32_t patterns;      /* Patterns the score defines, each once (R replays not again) */
    uint32_t bars;          /* bars as written: every M, and a last bar without M with notes */
    uint32_t tempo_slowest; /* quarter notes a minute, the slowest Pattern; 0 without one */
    uint32_t tempo_fastest; /* the fastest */
    uint32_t instruments;   /* bit i: the score gave Instrument i (letter 'A' + i) a sound */
} trv_summary;

/* Fills *summary; returns 0 and writes zeros for a NULL song. */
TRV_API int trv_song_summary(const trv_song* song, trv_summary* summary);

/* Where bar number bar as written (from 1, as trv_summary counts them) plays: *start is the
 * frame where its first note or rest is first played (a bar that a repeat or an R plays again
 * is placed where it is first played), *end the frame of its bar line, or the song's end for
 * a last bar without M. Returns 1, or 0 and leaves both alone for NULL or a bar the song does
 * not have. */
TRV_API int trv_song_bar_frames(const trv_song* song, uint32_t bar, uint64_t* start,
                                uint64_t* end);

/* The text the player's file information dialog shows (length, voices, Patterns, bars, tempo,
 * Instruments), one item a line, each line ended by '\n'. Writes at most capacity bytes,
 * NUL-terminated when capacity > 0, and returns the length of the whole text (like snprintf),
 * so a call with capacity 0 asks how much room it takes. 0 for a NULL song. */
TRV_API size_t trv_song_describe(const trv_song* song, char* text, size_t capacity);

/* A length as every frontend shows it: "M:SS.mmm" under an hour, "H:MM:SS.mmm" from an hour
 * on, in whole milliseconds cut off. Same return convention as trv_song_describe. */
TRV_API size_t trv_format_length(uint64_t frames, char* text, size_t capacity);

/* The title the plug-in gives a score: its file name after the last path separator ('\\' on
 * Windows, '/' elsewhere). Same return convention as trv_song_describe; an empty text for
 * NULL. */
TRV_API size_t trv_title_from_path(const char* path, char* title, size_t capacity);

/* ---- Checking ---------------------------------------------------------------------------- */

/* Called once for each warning and then for the error, if any, in the order of the text. The
 * diagnostic lives only during the call. */
typedef void (*trv_report_fn)(void* user, const trv_diagnostic* diagnostic);

/* Compiles size bytes for diagnostics (report may be NULL). Returns the number of errors found:
 * 0 or 1. */
TRV_API int trv_check_memory(const void* data, size_t size, trv_report_fn report, void* user);

/* What trv_check_memory_flags reports besides the warnings and the error. */
#define TRV_CHECK_NOTES 1u /* the optional notes (TRV_SEVERITY_NOTE), among the warnings */

/* trv_check_memory with flags: 0 reports the same as trv_check_memory. */
TRV_API int trv_check_memory_flags(const void* data, size_t size, uint32_t flags,
                                   trv_report_fn report, void* user);

/* ---- Players ----------------------------------------------------------------------------- */

/* One position in a song; used by one thread at a time. */
typedef struct trv_player trv_player;

/* A player at frame 0. NULL for a NULL song or when memory runs out. The song must outlive
 * its players. */
TRV_API trv_player* trv_player_new(const trv_song* song);
/* NULL is allowed. */
TRV_API void trv_player_free(trv_player* player);

/* Writes up to frames frames (2 x frames samples, left first) from the position on and moves
 * it; returns the frames written, fewer than asked only at the end of the song, and 0 from
 * there on. A NULL player or samples reads 0 frames. */
TRV_API size_t trv_player_read(trv_player* player, int16_t* samples, size_t frames);
/* The same samples as floats: each 16-bit sample x / 32768. */
TRV_API size_t trv_player_read_float(trv_player* player, float* samples, size_t frames);

/* Puts the position at frame exactly (past the end: at the end), at the cost of the Rows
 * passed over, never of rendering them. A NULL player is ignored. */
TRV_API void trv_player_seek(trv_player* player, uint64_t frame);
/* Frames played or passed over; 0 for NULL. */
TRV_API uint64_t trv_player_position(const trv_player* player);

#ifdef __cplusplus
}
#endif

#endif /* TRV_TRV_H */

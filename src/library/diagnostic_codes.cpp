// The stable codes of the compiler's errors and warnings. A switch without a default, so a new
// kind does not build until it has a code.
#include "library.h"

namespace trv {

// Maps the compiler's internal kinds to the public numbers of trv.h, one function for errors and
// one for warnings. The mapping is written out case by case, so the enumerators can be reordered
// or extended without moving a number that callers depend on. ReportWarnings, ReportFault and
// FileDiagnostic put the results into the code field of a diagnostic.
int ErrorCode(CompileErrorKind kind) {
    using K = CompileErrorKind;
    switch (kind) {
    // Zero is the header's value for no code, so no real error may use it.
    case K::none: return 0;
    case K::fileCannotOpen: return TRV_ERROR_FILE_CANNOT_OPEN;
    case K::fileCannotRead: return TRV_ERROR_FILE_CANNOT_READ;
    case K::fileTooLarge: return TRV_ERROR_FILE_TOO_LARGE;
    // A new kind that belongs to the file or the memory also has to be added to IsFileFault in
    // check.cpp. Otherwise ReportFault will try to place it in the text.
    case K::outOfMemory: return TRV_ERROR_OUT_OF_MEMORY;
    case K::hexDigitExpected: return TRV_ERROR_HEX_DIGIT_EXPECTED;
    case K::letterExpected: return TRV_ERROR_LETTER_EXPECTED;
    case K::durationTooLong: return TRV_ERROR_DURATION_TOO_LONG;
    case K::degreeExpected: return TRV_ERROR_DEGREE_EXPECTED;
    case K::degreeGNotAllowed: return TRV_ERROR_DEGREE_G_NOT_ALLOWED;
    case K::symbolCannotStart: return TRV_ERROR_SYMBOL_CANNOT_START;
    case K::tempoZero: return TRV_ERROR_TEMPO_ZERO;
    case K::instrumentFormExpected: return TRV_ERROR_INSTRUMENT_FORM_EXPECTED;
    case K::keyCountExpected: return TRV_ERROR_KEY_COUNT_EXPECTED;
    case K::keySignExpected: return TRV_ERROR_KEY_SIGN_EXPECTED;
    case K::stepsLetterExpected: return TRV_ERROR_STEPS_LETTER_EXPECTED;
    case K::panPresetOutOfRange: return TRV_ERROR_PAN_PRESET_OUT_OF_RANGE;
    case K::panSideFull: return TRV_ERROR_PAN_SIDE_FULL;
    case K::patternNameTaken: return TRV_ERROR_PATTERN_NAME_TAKEN;
    case K::patternNameUnknown: return TRV_ERROR_PATTERN_NAME_UNKNOWN;
    case K::noMusic: return TRV_ERROR_NO_MUSIC;
    }
    // Each enumerator listed above returns from the switch. This line gives a defined result for a
    // value outside them, such as one made by a cast.
    return 0;
}

// The warning codes start at 101, apart from the error codes, which run from 1 to 20, so a code
// alone tells the two groups apart.
int WarningCode(CompileWarningKind kind) {
    using K = CompileWarningKind;
    switch (kind) {
    case K::barNumberSwallows: return TRV_WARNING_BAR_NUMBER_SWALLOWS;
    case K::argumentRunsOn: return TRV_WARNING_ARGUMENT_RUNS_ON;
    case K::noDurationYet: return TRV_WARNING_NO_DURATION_YET;
    case K::voiceEndsEarly: return TRV_WARNING_VOICE_ENDS_EARLY;
    case K::commentEndsEarly: return TRV_WARNING_COMMENT_ENDS_EARLY;
    case K::panLettersRunOn: return TRV_WARNING_PAN_LETTERS_RUN_ON;
    case K::patternNameDetached: return TRV_WARNING_PATTERN_NAME_DETACHED;
    case K::patternSettingLate: return TRV_WARNING_PATTERN_SETTING_LATE;
    case K::keyInBar: return TRV_WARNING_KEY_IN_BAR;
    case K::notesAfterRepeat: return TRV_WARNING_NOTES_AFTER_REPEAT;
    case K::percussionAccidental: return TRV_WARNING_PERCUSSION_ACCIDENTAL;
    case K::instrumentRedefined: return TRV_WARNING_INSTRUMENT_REDEFINED;
    case K::repeatUnclosed: return TRV_WARNING_REPEAT_UNCLOSED;
    case K::repeatNested: return TRV_WARNING_REPEAT_NESTED;
    case K::repeatUnopened: return TRV_WARNING_REPEAT_UNOPENED;
    case K::instrumentSilent: return TRV_WARNING_INSTRUMENT_SILENT;
    case K::argumentOnNextLine: return TRV_WARNING_ARGUMENT_ON_NEXT_LINE;
    case K::percussionCarried: return TRV_WARNING_PERCUSSION_CARRIED;
    case K::voiceAfterBarLine: return TRV_WARNING_VOICE_AFTER_BAR_LINE;
    case K::bytesAboveAscii: return TRV_WARNING_BYTES_ABOVE_ASCII;
    // This kind has a number among the warnings although the header calls it a note. The severity
    // is not decided here: ReportWarnings asks IsOptionalNote for it.
    case K::repeatedDegreeTies: return TRV_WARNING_REPEATED_DEGREE_TIES;
    }
    return 0;
}

} // namespace trv

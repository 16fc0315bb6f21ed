// Checking a score: the compile with the warnings pass, each warning and the error placed and
// worded as trvplay check prints them.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "library.h"

namespace trv {

namespace {

// Compiles a score only for its diagnostics and hands them to a callback. CheckText gives the
// compiler a sink, and TakeWarning appends each warning to a vector while the compile runs. Once
// the compile is over, the warnings are sorted, placed, worded and reported, and then the error if
// there is one. One Placer runs through all of this and carries the last position found from one
// diagnostic to the next. The two trv_check functions tidy their arguments and end in CheckText,
// while FileDiagnostic and CopyOut also serve the code that opens songs.
void TakeWarning(void* data, const CompileWarning& warning) {
    static_cast<std::vector<CompileWarning>*>(data)->push_back(warning);
}

// These kinds concern the file or the memory rather than a symbol in the text, so ReportFault
// leaves them without a position.
bool IsFileFault(CompileErrorKind kind) {
    return kind == CompileErrorKind::fileCannotOpen || kind == CompileErrorKind::fileCannotRead ||
           kind == CompileErrorKind::fileTooLarge || kind == CompileErrorKind::outOfMemory;
}

// Diagnostics come in the order of their offsets, so the text is read once however many.
struct Placer {
    SourceText text;
    SourcePosition last;
    // False until the first Place call. Until then last holds no real position, and LocateOffset
    // gets a null pointer instead.
    bool placed;
};

void Place(Placer* placer, uint32_t offset, trv_diagnostic* diagnostic) {
    SourcePosition position =
        LocateOffset(placer->text, offset, placer->placed ? &placer->last : nullptr);
    placer->last = position;
    placer->placed = true;
    diagnostic->line = position.line;
    diagnostic->column = position.column;
    diagnostic->offset = offset;
}

void ReportWarnings(std::vector<CompileWarning>* warnings, Placer* placer, trv_report_fn report,
                    void* user) {
    // The compiler may deliver warnings out of text order, and Placer relies on rising offsets.
    // The stable sort keeps warnings at one offset in the order they came: offsets 40, 12, 40
    // become 12, 40, 40 with the two at 40 not swapped.
    std::stable_sort(warnings->begin(), warnings->end(),
                     [](const CompileWarning& a, const CompileWarning& b) {
                         return a.offset < b.offset;
                     });
    for (const CompileWarning& warning : *warnings) {
        trv_diagnostic diagnostic{};
        diagnostic.severity =
            IsOptionalNote(warning.kind) ? TRV_SEVERITY_NOTE : TRV_SEVERITY_WARNING;
        diagnostic.code = WarningCode(warning.kind);
        Place(placer, warning.offset, &diagnostic);
        DescribeCompileWarning(warning, placer->text, diagnostic.message, TRV_MESSAGE_CAPACITY);
        report(user, &diagnostic);
    }
}

void ReportFault(const CompileFault& fault, Placer* placer, trv_report_fn report, void* user) {
    trv_diagnostic diagnostic{};
    if (IsFileFault(fault.kind)) {
        FileDiagnostic(&diagnostic, fault.kind, nullptr);
    } else {
        diagnostic.severity = TRV_SEVERITY_ERROR;
        diagnostic.code = ErrorCode(fault.kind);
        // A score without music has no symbol to point at, so line and column keep the zeros of
        // the initialiser.
        if (fault.kind != CompileErrorKind::noMusic) {
            Place(placer, fault.offset, &diagnostic);
        }
        DescribeCompileFault(fault, placer->text, diagnostic.message, TRV_MESSAGE_CAPACITY);
    }
    report(user, &diagnostic);
}

void IgnoreDiagnostic(void*, const trv_diagnostic*) {}

} // namespace

int CheckText(SourceText text, bool notes, trv_report_fn report, void* user) {
    report = report == nullptr ? IgnoreDiagnostic : report;
    std::vector<CompileWarning> warnings;
    WarningSink sink{&warnings, TakeWarning, notes};
    CompileReport compileReport{&sink, {}, nullptr, 0};
    BlockArena arena;
    InitArena(&arena);
    try {
        CompileScoreText(&arena, text.bytes, text.size, &compileReport);
    } catch (const std::bad_alloc&) {
        // TakeWarning's push_back can throw in the middle of the compile. The exception becomes an
        // ordinary fault here, so the arena is still released and the caller still gets an error.
        compileReport.fault.kind = CompileErrorKind::outOfMemory;
    }
    // Reporting needs only the caller's text and the offsets in the warnings and the fault, so the
    // arena can go first.
    ReleaseAll(&arena);
    Placer placer{text, {}, false};
    if (compileReport.fault.kind == CompileErrorKind::outOfMemory) {
        // After running out of memory the list may be incomplete, so only the error is reported.
        warnings.clear();
    }
    ReportWarnings(&warnings, &placer, report, user);
    if (compileReport.fault.kind == CompileErrorKind::none) {
        return 0;
    }
    ReportFault(compileReport.fault, &placer, report, user);
    return 1;
}

// The whole record is cleared before message is copied, so message must not point into
// diagnostic->message. A null message selects the compiler's own wording for the kind.
void FileDiagnostic(trv_diagnostic* diagnostic, CompileErrorKind kind, const char* message) {
    *diagnostic = trv_diagnostic{};
    diagnostic->severity = TRV_SEVERITY_ERROR;
    diagnostic->code = ErrorCode(kind);
    if (message == nullptr) {
        CompileFault fault{kind, noOffset, noOffset, noOffset};
        DescribeCompileFault(fault, SourceText{nullptr, 0}, diagnostic->message,
                             TRV_MESSAGE_CAPACITY);
    } else {
        CopyOut(message, std::strlen(message), diagnostic->message, TRV_MESSAGE_CAPACITY);
    }
}

size_t CopyOut(const char* text, size_t length, char* out, size_t capacity) {
    if (out != nullptr && capacity > 0) {
        // One byte is kept for the terminator. With capacity 4, "abcd" is cut to "abc" and a NUL,
        // and the result is still 4, which tells the caller that the text did not fit.
        size_t copied = length < capacity ? length : capacity - 1;
        std::memcpy(out, text, copied);
        out[copied] = '\0';
    }
    return length;
}

} // namespace trv

int trv_check_memory(const void* data, size_t size, trv_report_fn report, void* user) {
    return trv_check_memory_flags(data, size, 0, report, user);
}

int trv_check_memory_flags(const void* data, size_t size, uint32_t flags, trv_report_fn report,
                           void* user) {
    if (data == nullptr && size > 0) {
        // Null data counts as an empty text whatever size says, so the null pointer is not read.
        size = 0;
    }
    // SourceText holds a 32-bit size. Testing before the cast below keeps a larger size from
    // wrapping to a small one.
    if (size > UINT32_MAX) {
        trv_diagnostic diagnostic;
        trv::FileDiagnostic(&diagnostic, trv::CompileErrorKind::fileTooLarge, nullptr);
        // This path does not go through CheckText, so it has to test for a null callback itself.
        if (report != nullptr) {
            report(user, &diagnostic);
        }
        return 1;
    }
    trv::SourceText text{static_cast<const uint8_t*>(data), static_cast<uint32_t>(size)};
    return trv::CheckText(text, (flags & TRV_CHECK_NOTES) != 0, report, user);
}

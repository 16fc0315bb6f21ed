// The compile error's one funnel. The symbol reader itself is inline in compiler/reader.h.
#include "compiler/handlers.h"

namespace trv {

// The fault stands at the symbol the reader returned last: the byte before readPosition, or
// the end of the file once the reader has returned endOfText.
void AbortCompile(CompileContext* context, CompileErrorKind kind) {
    bool atEnd = context->readPosition >= context->textEnd;
    context->fault.kind = kind;
    context->fault.offset = atEnd ? context->textSize
                                  : static_cast<uint32_t>(context->readPosition - 1 -
                                                          context->textStart);
    throw LoadError{};
}

void AbortAt(CompileContext* context, const uint8_t* position, CompileErrorKind kind) {
    context->readPosition = position;
    AbortCompile(context, kind);
}

} // namespace trv

// The compile error's one funnel. The symbol reader itself is inline in compiler/reader.h.
#include "compiler/compiler.h"

void AbortCompile(CompileContext*) {
    throw CompileError{};
}

// The compile error's one funnel. The symbol reader itself is inline in compiler/reader.h.
#include "compiler/handlers.h"

namespace trv {

void AbortCompile(CompileContext*) {
    throw LoadError{};
}

} // namespace trv

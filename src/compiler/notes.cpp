// The growth of a voice's event list; the notes themselves are read in compiler/notes.h.
#include "compiler/handlers.h"

namespace trv {

// Rarely needed, so kept out of the note path.
[[gnu::noinline]] void GrowVoiceList(CompileContext* context, VoiceList* list) {
    int64_t capacity = int64_t{list->capacity} + eventCapacityGrowth;
    uint32_t bytes = ArrayBytes(capacity, sizeof(VoiceEvent));
    list->events = static_cast<VoiceEvent*>(Resize(context->arena, list->events, bytes, true));
    list->capacity = static_cast<int32_t>(capacity);
}

} // namespace trv

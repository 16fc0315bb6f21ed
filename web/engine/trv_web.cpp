// The calls trv.mjs makes beyond trv.h: a check's diagnostics gathered into a list that
// JavaScript reads field by field, so that no JavaScript function has to be called from C.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <emscripten/emscripten.h>

#include "trv/trv.h"

namespace {

// The diagnostics of the last check or failed open, in the order they were reported.
std::vector<trv_diagnostic> gathered;

void Gather(void*, const trv_diagnostic* diagnostic) {
    gathered.push_back(*diagnostic);
}

const trv_diagnostic* Gathered(uint32_t index) {
    return index < gathered.size() ? &gathered[index] : nullptr;
}

} // namespace

extern "C" {

// Checks size bytes; returns how many diagnostics were gathered, warnings first.
EMSCRIPTEN_KEEPALIVE uint32_t trv_web_check(const void* data, size_t size) {
    gathered.clear();
    trv_check_memory(data, size, Gather, nullptr);
    return static_cast<uint32_t>(gathered.size());
}

// Opens a song; on failure the one diagnostic gathered says why.
EMSCRIPTEN_KEEPALIVE trv_song* trv_web_open(const void* data, size_t size) {
    gathered.clear();
    trv_diagnostic error{};
    trv_song* song = trv_song_open_memory(data, size, &error);
    if (song == nullptr) {
        gathered.push_back(error);
    }
    return song;
}

EMSCRIPTEN_KEEPALIVE int trv_web_severity(uint32_t index) {
    const trv_diagnostic* diagnostic = Gathered(index);
    return diagnostic == nullptr ? 0 : diagnostic->severity;
}

EMSCRIPTEN_KEEPALIVE int trv_web_code(uint32_t index) {
    const trv_diagnostic* diagnostic = Gathered(index);
    return diagnostic == nullptr ? 0 : diagnostic->code;
}

EMSCRIPTEN_KEEPALIVE uint32_t trv_web_line(uint32_t index) {
    const trv_diagnostic* diagnostic = Gathered(index);
    return diagnostic == nullptr ? 0 : diagnostic->line;
}

EMSCRIPTEN_KEEPALIVE uint32_t trv_web_column(uint32_t index) {
    const trv_diagnostic* diagnostic = Gathered(index);
    return diagnostic == nullptr ? 0 : diagnostic->column;
}

EMSCRIPTEN_KEEPALIVE double trv_web_offset(uint32_t index) {
    const trv_diagnostic* diagnostic = Gathered(index);
    return diagnostic == nullptr ? 0 : static_cast<double>(diagnostic->offset);
}

EMSCRIPTEN_KEEPALIVE const char* trv_web_message(uint32_t index) {
    const trv_diagnostic* diagnostic = Gathered(index);
    return diagnostic == nullptr ? "" : diagnostic->message;
}

// The summary's fields in the order of trv_summary, so that JavaScript reads them as an array.
EMSCRIPTEN_KEEPALIVE const uint32_t* trv_web_summary(const trv_song* song) {
    static trv_summary summary;
    static_assert(sizeof(trv_summary) == 6 * sizeof(uint32_t));
    trv_song_summary(song, &summary);
    return &summary.voices;
}

} // extern "C"

// Tuple fields of a score; the texts come from libtrv so that every frontend shows the same.
#include "score_tuple.h"

#include <string>

#include "score_source.h"

namespace trv_audacious {
namespace {

// Calls a libtrv text function twice: once for the length, once to fill the string; a last
// line break goes, since Audacious shows the text in a box of its own.
template <typename Fill>
std::string TextOf(Fill fill) {
    std::string text(fill(nullptr, 0), '\0');
    fill(text.data(), text.size() + 1);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

}  // namespace

void FillTuple(const char* uri, const trv_song* song, Tuple& tuple) {
    const std::string path = LocalName(uri);
    tuple.set_str(Tuple::Title, TextOf([&](char* text, size_t capacity) {
                      return trv_title_from_path(path.c_str(), text, capacity);
                  }).c_str());
    tuple.set_int(Tuple::Length, trv_song_length_ms(song));
    tuple.set_str(Tuple::Codec, "Tarvel score");
    tuple.set_str(Tuple::Quality, "lossless");
    tuple.set_int(Tuple::Channels, TRV_CHANNELS);
    tuple.set_int(Tuple::Bitrate, kBitsPerSecond / 1000);
    tuple.set_str(Tuple::Comment, TextOf([&](char* text, size_t capacity) {
                      return trv_song_describe(song, text, capacity);
                  }).c_str());
}

}  // namespace trv_audacious

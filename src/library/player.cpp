// Players: one SynthState over a song, which the renderer moves on as it writes.
#include <algorithm>

#include "library.h"

namespace trv {

namespace {

// The renderer takes at most this many frames a call; it mixes them in chunks of its own.
constexpr size_t largestCall = UINT32_MAX;
// Floats are converted from 16-bit samples rendered this many frames at a time.
constexpr size_t floatPieceFrames = 2048;
constexpr float sampleScale = 1.0f / 32768.0f;
// A player's block ends in this much unused room, so that players made one after another for
// threads that render at once never share a cache line.
constexpr size_t cacheLineBytes = 64;

size_t Render(trv_player* player, int16_t* samples, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        uint32_t piece = static_cast<uint32_t>(std::min(frames - done, largestCall));
        uint32_t rendered = RenderFrames(&player->state, samples + done * channelCount, piece);
        done += rendered;
        if (rendered < piece) {
            break; // the song has ended
        }
    }
    return done;
}

} // namespace

} // namespace trv

using namespace trv;

trv_player* trv_player_new(const trv_song* song) {
    if (song == nullptr) {
        return nullptr;
    }
    trv_player* player = static_cast<trv_player*>(AllocateHeapBlock(sizeof(trv_player) + cacheLineBytes, false));
    if (player != nullptr) {
        StartSynthState(&player->state, song->song, song->tables);
    }
    return player;
}

void trv_player_free(trv_player* player) {
    if (player != nullptr) {
        FreeHeapBlock(player);
    }
}

size_t trv_player_read(trv_player* player, int16_t* samples, size_t frames) {
    if (player == nullptr || samples == nullptr) {
        return 0;
    }
    return Render(player, samples, frames);
}

size_t trv_player_read_float(trv_player* player, float* samples, size_t frames) {
    if (player == nullptr || samples == nullptr) {
        return 0;
    }
    int16_t piece[floatPieceFrames * channelCount];
    size_t done = 0;
    while (done < frames) {
        size_t asked = std::min(frames - done, floatPieceFrames);
        size_t rendered = Render(player, piece, asked);
        float* out = samples + done * channelCount;
        for (size_t i = 0; i < rendered * channelCount; i++) {
            out[i] = static_cast<float>(piece[i]) * sampleScale;
        }
        done += rendered;
        if (rendered < asked) {
            break;
        }
    }
    return done;
}

void trv_player_seek(trv_player* player, uint64_t frame) {
    if (player != nullptr) {
        PositionSynthState(&player->state, frame);
    }
}

uint64_t trv_player_position(const trv_player* player) {
    return player == nullptr ? 0 : player->state.frame;
}

// The synthesizer's interface: table building and the renderer.
#pragma once

#include <cstdint>

#include "compiler/play_state.h"

constexpr int32_t blockFrames = 576;
constexpr int32_t blockSamples = blockFrames * 2;
constexpr int32_t blockBytes = blockSamples * 2;

// Builds mixDivisor, the wave tables, pitchIncrement, stepTable and levelAmplitude.
void BuildSynthTables(PlayState* state);
void BuildWaveTables(PlayState* state);

// Hands one block on: returns 0 when it was delivered, non-zero when the consumer has quit.
// byteCount is 2304 for a full block, 4 x frames for the short last one, 0 at the end.
using PostBlockFunction = int32_t (*)(void* sink, const int16_t* samples, int32_t byteCount);

// Renders the Song block by block through post, then releases the arena and frees the state
// record (which came from AllocateHeapBlock). Returns 0.
uint32_t RenderSong(PlayState* state, PostBlockFunction post, void* sink);

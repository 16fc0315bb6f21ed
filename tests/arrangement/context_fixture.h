// Test fixture for the arrangement: a CompileContext set up by hand as a compilation starts,
// helpers that push voice events and score text into it, and a text dump of the Song.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "compiler/compile_context.h"

// Starts a compilation's arrangement state without the compiler: arena, lists, open Pattern.
void InitTestContext(CompileContext* context);
// Appends one pending event to a voice's list, growing the list as needed.
void PushEvent(CompileContext* context, int32_t voice, uint8_t duration, uint8_t code, uint8_t level);
// Makes text the score the reader sees, prepared as the loader prepares it (CR LF NUL after it).
void SetScoreText(CompileContext* context, const char* text);
// One line per Pattern and per Row: "pattern id=01 ref=00 tempo=96 steps=2" and
// "  48 s0=39/2 s1=0/2": the sounding or attacking slots as slot=pitch/attack.
std::string DumpSong(const CompileContext* context);
std::string DumpRows(const Row* rows, int32_t count);

struct ArrangementTest : testing::Test {
    std::unique_ptr<CompileContext> holder = std::make_unique<CompileContext>();
    CompileContext* context = holder.get();

    void SetUp() override { InitTestContext(context); }
    void TearDown() override;
    void Push(int32_t voice, uint8_t duration, uint8_t code, uint8_t level = 2) {
        PushEvent(context, voice, duration, code, level);
    }
};

// The per-play state record: the CompileContext followed by the synthesis state.
#pragma once

#include "compiler/compile_context.h"
#include "synth/synth_state.h"

struct PlayState {
    CompileContext compile;
    SynthState synth;
};

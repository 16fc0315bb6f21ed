// The command loop: reads one symbol at a time and hands it to the handler of its statement,
// then closes the last Pattern and measures the Song.
#include "arrangement/arrangement.h"
#include "compiler/compiler.h"
#include "compiler/handlers.h"

namespace {

constexpr uint8_t modePlain = 0x00;
constexpr uint8_t modeDownward = 0x80;
constexpr uint8_t modePercussion = 0x60;

struct DurationLetter {
    uint8_t letter;
    uint8_t ticks;
};

constexpr DurationLetter durationLetters[] = {
    {'W', 192},
    {'H', 96},
    {'Q', 48},
    {'I', 24},
    {'S', 12},
    {'T', 6},
    {'X', 3},
};

// Returns true when the symbol is a duration letter, whose handler has then run.
bool TryDuration(CompileContext* context, uint8_t symbol) {
    for (const DurationLetter& entry : durationLetters) {
        if (entry.letter == symbol) {
            ReadDuration(context, entry.ticks);
            return true;
        }
    }
    return false;
}

void RunStatement(CompileContext* context, uint8_t symbol) {
    switch (symbol) {
    case ' ': return;
    case '(': ReadRepeatStart(context); return;
    case ')': ReadRepeatEnd(context); return;
    case '/': ReadComment(context); return;
    case '*': context->noteMode = modePlain; return;
    case '@': context->noteMode = modeDownward; return;
    case '_': context->noteMode = modePercussion; return;
    case 'V': ReadVoice(context); return;
    case '<': ReadTranspose(context, -1); return;
    case '>': ReadTranspose(context, 1); return;
    case '=': ReadTempo(context); return;
    case 'J': ReadInstrumentDefinition(context); return;
    case 'K': ReadKeySignature(context); return;
    case 'L': ReadLevel(context); return;
    case 'M': ReadBarLine(context); return;
    case 'N': ReadStepsPerTick(context); return;
    case 'O': ReadOptions(context); return;
    case 'P': ReadNewPattern(context); return;
    case 'R': ReadRepeatedPattern(context); return;
    case 'U': ReadDegreeShift(context); return;
    case 'Y': ReadInstrumentChoice(context); return;
    case 'Z': ReadPanMap(context); return;
    default: break;
    }
    if (!TryDuration(context, symbol)) {
        ReadNote(context, symbol);
    }
}

} // namespace

void RunCommandLoop(CompileContext* context) {
    for (uint8_t symbol = NextSymbol(context); symbol != endOfText; symbol = NextSymbol(context)) {
        RunStatement(context, symbol);
    }
}

uint64_t Compile(CompileContext* context) {
    InitCompileContext(context);
    RunCommandLoop(context);
    ClosePattern(context);
    BuildStepTable(context);
    return SongLength(context);
}

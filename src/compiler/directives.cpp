// The score directives that set transposition, tempo, Instruments and decay, key, level,
// steps per tick, options, degree shift and Instrument choice.
#include "compiler/handlers.h"

namespace trv {

namespace {

constexpr int32_t paramCount = 8;

// Entry n: the level index of L n; 0 the quietest, F the loudest.
constexpr uint8_t levelTable[16] = {62, 58, 54, 50, 46, 42, 38, 34, 30, 26, 22, 18, 14, 10, 6, 2};

// Letter indices C=0 D=1 E=2 F=3 G=4 A=5 B=6, in the order sharps and flats are added.
constexpr uint8_t sharpOrder[accidentalLetters] = {3, 0, 4, 1, 5, 2, 6}; // F C G D A E B
constexpr uint8_t flatOrder[accidentalLetters] = {6, 2, 5, 1, 4, 0, 3};  // B E A D G C F

struct StepsLetter {
    uint8_t letter;
    uint8_t stepsPerTick;
};

constexpr StepsLetter stepsLetters[] = {
    {'H', 1},
    {'Q', 2},
    {'I', 4},
    {'S', 8},
    {'T', 16},
};

// x R|S d d d d d d d d v : the kind, eight parameters and volume of Instrument x
void ReadInstrumentSound(CompileContext* context, uint8_t letter, uint8_t kind) {
    Instrument& instrument = context->instruments[letter];
    context->definedInstruments = static_cast<uint16_t>(context->definedInstruments | 1u << letter);
    instrument.kind = kind;
    for (int32_t i = 0; i < paramCount; ++i) {
        instrument.params[i] = ReadHexDigit(context);
    }
    instrument.volume = ReadHexDigit(context);
}

// x T d : decay period d; while every J..T so far named A it holds for all slots, after the
// first other letter only for slot x
void ReadDecayPeriod(CompileContext* context, uint8_t letter) {
    uint8_t period = ReadHexDigit(context);
    if (letter != 0) {
        context->decayFlag = 1;
    }
    uint8_t* decay = context->openPattern.decayPeriod;
    if (context->decayFlag == 0) {
        for (int32_t slot = 0; slot < slotCount; ++slot) {
            decay[slot] = period;
        }
    } else {
        decay[letter] = period;
    }
}

} // namespace

// < d | > d : transposition of -d or +d semitones, replacing the one before
void ReadTranspose(CompileContext* context, int8_t sign) {
    context->transpose = static_cast<int8_t>(sign * ReadHexDigit(context));
}

// = hh : tempo hh div 2 for the open Pattern; 00 and 01 would stop time
void ReadTempo(CompileContext* context) {
    uint8_t tempo = ReadHexByte(context) / 2;
    if (tempo == 0) {
        AbortCompile(context, CompileErrorKind::tempoZero);
    }
    context->openPattern.tempo = tempo;
}

// J x R dddddddd v | J x S dddddddd v | J x T d : Instrument x, or a decay period
void ReadInstrumentDefinition(CompileContext* context) {
    uint8_t letter = ReadLetterIndex(context);
    uint8_t symbol = NextSymbol(context);
    if (symbol == 'R') {
        ReadInstrumentSound(context, letter, instrumentNoise);
    } else if (symbol == 'S') {
        ReadInstrumentSound(context, letter, instrumentHarmonic);
    } else if (symbol == 'T') {
        ReadDecayPeriod(context, letter);
    } else {
        AbortCompile(context, CompileErrorKind::instrumentFormExpected);
    }
}

// K n # | K n & : key signature of n sharps or flats, in force from the next bar line
void ReadKeySignature(CompileContext* context) {
    int8_t* key = context->keyAccidentals;
    for (int32_t letter = 0; letter < accidentalLetters; ++letter) {
        key[letter] = 0;
    }
    uint8_t count = NextSymbol(context);
    if (count < '0' || count > '7') {
        AbortCompile(context, CompileErrorKind::keyCountExpected);
    }
    int8_t n = static_cast<int8_t>(count - '0');
    uint8_t sign = NextSymbol(context);
    if (sign != '#' && sign != '&') {
        AbortCompile(context, CompileErrorKind::keySignExpected);
    }
    const uint8_t* order = sign == '#' ? sharpOrder : flatOrder;
    int8_t alteration = sign == '#' ? 1 : -1;
    for (int32_t i = 0; i < n; ++i) {
        key[order[i]] = static_cast<int8_t>(key[order[i]] + alteration);
    }
}

// L d : level of the current voice for the notes written after it
void ReadLevel(CompileContext* context) {
    context->voiceLevel[context->currentVoice] = levelTable[ReadHexDigit(context)];
}

// N H|Q|I|S|T : steps per tick such that a note of that value lasts 96 steps
void ReadStepsPerTick(CompileContext* context) {
    uint8_t symbol = NextSymbol(context);
    for (const StepsLetter& entry : stepsLetters) {
        if (entry.letter == symbol) {
            context->openPattern.stepsPerTick = entry.stepsPerTick;
            return;
        }
    }
    AbortCompile(context, CompileErrorKind::stepsLetterExpected);
}

// O d : ORs d into the option bits; O0 clears them all
void ReadOptions(CompileContext* context) {
    uint8_t bits = ReadHexDigit(context);
    context->options = bits == 0 ? 0 : static_cast<uint8_t>(context->options | bits);
}

// U d | U + d | U - d : degree shift of the current voice; without a sign it is downward
void ReadDegreeShift(CompileContext* context) {
    uint8_t symbol = NextSymbol(context);
    int8_t sign = -1;
    if (symbol == '+') {
        sign = 1;
    } else if (symbol != '-') {
        UnreadSymbol(context);
    }
    context->voiceShift[context->currentVoice] = static_cast<int8_t>(sign * ReadHexDigit(context));
}

// Y x : Instrument x for the current voice
void ReadInstrumentChoice(CompileContext* context) {
    context->voiceInstrument[context->currentVoice] = ReadLetterIndex(context);
}

} // namespace trv

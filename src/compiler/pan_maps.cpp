// The pan map directives: Z d chooses a preset voice-to-slot map, ZZ with a run of L and R
// builds the custom one.
#include "compiler/handlers.h"

namespace trv {

namespace {

// ZZ {L|R} : voices from 0 take the next left (even) or right (odd) slot as the letters say;
// the rest take the lower of the next left and right slots, so the map stays a permutation
void BuildCustomPanMap(CompileContext* context) {
    uint8_t* map = context->panMaps[customPanMap].slot;
    int32_t voice = 0;
    int32_t left = 0;
    int32_t right = 1;
    for (uint8_t symbol = NextSymbol(context); symbol == 'L' || symbol == 'R';
         symbol = NextSymbol(context)) {
        int32_t& next = symbol == 'L' ? left : right;
        if (next >= slotCount) {
            AbortCompile(context, CompileErrorKind::panSideFull);
        }
        map[voice++] = static_cast<uint8_t>(next);
        next += 2;
    }
    UnreadSymbol(context);
    for (; voice < voiceCount; ++voice) {
        int32_t& next = left <= right ? left : right;
        map[voice] = static_cast<uint8_t>(next);
        next += 2;
    }
}

} // namespace

// Z d | Z Z {L|R} : preset pan map d (0 to 9), or the custom one
void ReadPanMap(CompileContext* context) {
    if (NextSymbol(context) == 'Z') {
        context->panPreset = customPanMap;
        BuildCustomPanMap(context);
        return;
    }
    UnreadSymbol(context);
    uint8_t preset = ReadHexDigit(context);
    if (preset >= panPresetCount) {
        AbortCompile(context, CompileErrorKind::panPresetOutOfRange);
    }
    context->panPreset = preset;
}

} // namespace trv

// The mixer: adds the sounding slots of a run of frames into the two sides' sums and turns the
// sums into 16-bit frames. Within a run no increment or amplitude changes, so the run is mixed
// pass by pass: two slots of one side, four frames at a time, meet their amplitudes in one SSE2
// multiply-add of eight 16-bit table entries, or a lone slot takes eight frames at a time
// through two multiplies (SSE2 is in every x86-64 and is the floor of the 32-bit Windows build).
// A table fills the first-level cache, and an entry comes from there only while the pass that
// reads it reads no other table: so only slots of one table share a pass, unless the chunk is
// too short for the cache to help, and chunks are long enough that a pass pays for fetching its
// table over many frames.
#include <emmintrin.h>

#include <cstring>

#include "synth/synth_internal.h"

namespace trv {

namespace {

constexpr int32_t groupFrames = 4;  // frames of one pair per multiply-add
constexpr int32_t octetFrames = 8;  // frames of one lone slot per pair of multiplies
// Every pass mixes whole octets, so it may run up to seven frames past the chunk into spare
// sums; all passes of a chunk cover the same frames, so each spare sum is stored before it is
// added to.
constexpr int32_t sumCapacity = mixChunkFrames + octetFrames;

// Below this many frames a lone pass finds few of its table's entries fetched by the frames
// before, and two slots of different tables mixed in one pass cost less arithmetic.
constexpr int32_t loneFromFrames = 256;

// The multiply-add takes both factors as signed 16-bit and adds two products in 32 bits, which
// the factors' ranges make exact: two products of at most 32767 x 21845 stay below 2^31.
static_assert(loudestAmplitude / smallestMixDivisor <= INT16_MAX);

// One sounding slot as a pass reads it.
struct MixSlot {
    const int16_t* wave;
    uint32_t phase;
    uint32_t increment;
    int32_t amplitude;
};

// Two slots of one side mixed in one pass, or one (lone).
struct MixPass {
    MixSlot first;
    MixSlot second;
    bool lone;
    int32_t side;
};

// The passes of one chunk, and for each side the largest magnitude its sum can reach.
struct MixPlan {
    MixPass passes[slotCount];
    int32_t passCount;
    int64_t largestSum[2];
};

// Adds four frames' products to 32-bit sums, used when the side's sum cannot leave 32 bits;
// the side's first pass stores them instead, which spares clearing the sums.
template <bool first>
void AddGroup(int32_t* sums, __m128i products) {
    __m128i* at = reinterpret_cast<__m128i*>(sums);
    if constexpr (first) {
        _mm_storeu_si128(at, products);
    } else {
        _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), products));
    }
}

// The same with 64-bit sums, for sides that more slots than mixDivisor may drive past 32 bits.
template <bool first>
void AddGroup(int64_t* sums, __m128i products) {
    __m128i sign = _mm_srai_epi32(products, 31);
    __m128i low = _mm_unpacklo_epi32(products, sign);
    __m128i high = _mm_unpackhi_epi32(products, sign);
    __m128i* at = reinterpret_cast<__m128i*>(sums);
    if constexpr (!first) {
        low = _mm_add_epi64(_mm_loadu_si128(at), low);
        high = _mm_add_epi64(_mm_loadu_si128(at + 1), high);
    }
    _mm_storeu_si128(at, low);
    _mm_storeu_si128(at + 1, high);
}

// Lane 2f of a group holds the first slot's entry of frame f, lane 2f + 1 the second slot's.
// Each phase advances before it is read. A group's phases are offsets from the phase before
// it, so that one add per slot, not one per frame, waits on the group before. The loops walk
// the sums by pointer and a pair of one table reads it through one pointer, so that the six
// registers a 32-bit build has for them hold nearly all they need. There without induction
// variable rewriting: GCC would turn each of the eight phases of a group into a variable of
// its own, which those registers cannot hold, and the Windows build mixed 16 slots at 1.5
// times Linux's time instead of 1.3. The sixteen registers of x86-64 hold them, and there the
// rewriting, and the inlining into the caller that a different optimize attribute forbids,
// mix 4 slots about a tenth faster. Clang has no such switch and needs none.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__x86_64__)
#define TRV_NO_INDUCTION_REWRITE [[gnu::optimize("no-ivopts")]]
#else
#define TRV_NO_INDUCTION_REWRITE
#endif
template <bool first, bool oneTable, typename Sum>
TRV_NO_INDUCTION_REWRITE void MixPairGroups(const MixPass& pass, Sum* sums, const Sum* end) {
    uint32_t amplitudes = static_cast<uint32_t>(pass.first.amplitude) |
                          static_cast<uint32_t>(pass.second.amplitude) << 16;
    __m128i factors = _mm_set1_epi32(static_cast<int32_t>(amplitudes));
    const int16_t* waveA = pass.first.wave;
    const int16_t* waveB = oneTable ? waveA : pass.second.wave;
    uint32_t a = pass.first.phase;
    uint32_t b = pass.second.phase;
    uint32_t stepA = pass.first.increment;
    uint32_t stepB = pass.second.increment;
    for (; sums != end; sums += groupFrames) {
        __m128i e = _mm_cvtsi32_si128(waveA[(a + stepA) >> phaseShift]);
        e = _mm_insert_epi16(e, waveB[(b + stepB) >> phaseShift], 1);
        e = _mm_insert_epi16(e, waveA[(a + 2 * stepA) >> phaseShift], 2);
        e = _mm_insert_epi16(e, waveB[(b + 2 * stepB) >> phaseShift], 3);
        e = _mm_insert_epi16(e, waveA[(a + 2 * stepA + stepA) >> phaseShift], 4);
        e = _mm_insert_epi16(e, waveB[(b + 2 * stepB + stepB) >> phaseShift], 5);
        a += 4 * stepA;
        b += 4 * stepB;
        e = _mm_insert_epi16(e, waveA[a >> phaseShift], 6);
        e = _mm_insert_epi16(e, waveB[b >> phaseShift], 7);
        AddGroup<first>(sums, _mm_madd_epi16(e, factors));
    }
}

// A lone slot's eight frames meet its amplitude in a low and a high 16-bit multiply, which
// interleaved are the exact 32-bit products.
template <bool first, typename Sum>
TRV_NO_INDUCTION_REWRITE void MixLoneOctets(const MixSlot& slot, Sum* sums, const Sum* end) {
    __m128i factor = _mm_set1_epi16(static_cast<int16_t>(slot.amplitude));
    const int16_t* wave = slot.wave;
    uint32_t a = slot.phase;
    uint32_t step = slot.increment;
    for (; sums != end; sums += octetFrames) {
        uint32_t a4 = a + 4 * step;
        __m128i e = _mm_cvtsi32_si128(wave[(a + step) >> phaseShift]);
        e = _mm_insert_epi16(e, wave[(a + 2 * step) >> phaseShift], 1);
        e = _mm_insert_epi16(e, wave[(a + 2 * step + step) >> phaseShift], 2);
        e = _mm_insert_epi16(e, wave[a4 >> phaseShift], 3);
        e = _mm_insert_epi16(e, wave[(a4 + step) >> phaseShift], 4);
        e = _mm_insert_epi16(e, wave[(a4 + 2 * step) >> phaseShift], 5);
        e = _mm_insert_epi16(e, wave[(a4 + 2 * step + step) >> phaseShift], 6);
        a += 8 * step;
        e = _mm_insert_epi16(e, wave[a >> phaseShift], 7);
        __m128i low = _mm_mullo_epi16(e, factor);
        __m128i high = _mm_mulhi_epi16(e, factor);
        AddGroup<first>(sums, _mm_unpacklo_epi16(low, high));
        AddGroup<first>(sums + groupFrames, _mm_unpackhi_epi16(low, high));
    }
}

template <bool first, typename Sum>
void RunPass(const MixPass& pass, Sum* sums, const Sum* end) {
    if (pass.lone) {
        MixLoneOctets<first>(pass.first, sums, end);
    } else if (pass.first.wave == pass.second.wave) {
        MixPairGroups<first, true>(pass, sums, end);
    } else {
        MixPairGroups<first, false>(pass, sums, end);
    }
}

// A side without a sounding slot gets sums of 0.
template <typename Sum>
void MixPasses(const MixPlan& plan, bool backward, int32_t frames, Sum (*sums)[sumCapacity]) {
    int32_t covered = (frames + octetFrames - 1) / octetFrames * octetFrames;
    bool started[2] = {false, false};
    for (int32_t i = 0; i < plan.passCount; ++i) {
        const MixPass& pass = plan.passes[backward ? plan.passCount - 1 - i : i];
        if (started[pass.side]) {
            RunPass<false>(pass, sums[pass.side], sums[pass.side] + covered);
        } else {
            RunPass<true>(pass, sums[pass.side], sums[pass.side] + covered);
            started[pass.side] = true;
        }
    }
    for (int32_t side = 0; side < 2; ++side) {
        if (!started[side]) {
            std::memset(sums[side], 0, sizeof(Sum) * static_cast<size_t>(frames));
        }
    }
}

// The shifted value of a sum that stays within 32 bits always fits 16 bits, so the saturating
// pack never changes it.
void StoreNarrow(const int32_t (*sums)[sumCapacity], int32_t frames, int16_t* out) {
    int32_t f = 0;
    for (; f + octetFrames <= frames; f += octetFrames) {
        const __m128i* left = reinterpret_cast<const __m128i*>(sums[0] + f);
        const __m128i* right = reinterpret_cast<const __m128i*>(sums[1] + f);
        __m128i lefts = _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128(left), 16),
                                        _mm_srai_epi32(_mm_loadu_si128(left + 1), 16));
        __m128i rights = _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128(right), 16),
                                         _mm_srai_epi32(_mm_loadu_si128(right + 1), 16));
        __m128i* at = reinterpret_cast<__m128i*>(out + 2 * f);
        _mm_storeu_si128(at, _mm_unpacklo_epi16(lefts, rights));
        _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(lefts, rights));
    }
    for (; f < frames; ++f) {
        out[2 * f] = static_cast<int16_t>(sums[0][f] >> 16);
        out[2 * f + 1] = static_cast<int16_t>(sums[1][f] >> 16);
    }
}

// A side's sum may exceed 32 bits when more slots than mixDivisor sound loud and in phase;
// the wide sum saturates there instead of wrapping round to the opposite sign.
int16_t ShiftAndSaturate(int64_t sum) {
    int64_t v = sum >> 16;
    if (v > INT16_MAX) {
        return INT16_MAX;
    }
    if (v < INT16_MIN) {
        return INT16_MIN;
    }
    return static_cast<int16_t>(v);
}

void StoreWide(const int64_t (*sums)[sumCapacity], int32_t frames, int16_t* out) {
    for (int32_t f = 0; f < frames; ++f) {
        out[2 * f] = ShiftAndSaturate(sums[0][f]);
        out[2 * f + 1] = ShiftAndSaturate(sums[1][f]);
    }
}

MixSlot SlotToMix(const SynthState* state, int32_t j) {
    return {state->slotWave[j], state->slotPhase[j], state->slotIncrement[j],
            state->slotAmplitude[j]};
}

void AddPass(MixPlan* plan, const SynthState* state, int32_t j, int32_t partner) {
    bool lone = partner < 0;
    MixSlot second = lone ? MixSlot{} : SlotToMix(state, partner);
    plan->passes[plan->passCount++] = {SlotToMix(state, j), second, lone, j & 1};
}

// Plans the chunk's passes and moves every phase to the chunk's end (the passes read copies); a
// slot of amplitude 0 adds nothing and gets no pass. The sounding slots are taken in the order
// of their tables, so the passes run about sorted by table and a table is fetched into the
// cache about once per chunk rather than once per slot. A slot shares its pass with the next
// slot of its side in that order when both read the same table, or over a short chunk with any.
// The order is kept as slot numbers, cheap to sort, since a chunk may be only a few frames.
void PlanPasses(SynthState* state, MixPlan* plan, int32_t frames) {
    uint8_t order[slotCount];
    int32_t count = 0;
    plan->passCount = 0;
    plan->largestSum[0] = 0;
    plan->largestSum[1] = 0;
    for (int32_t j = 0; j < slotCount; ++j) {
        if (state->slotAmplitude[j] == 0) {
            continue;
        }
        plan->largestSum[j & 1] +=
            static_cast<int64_t>(state->slotAmplitude[j]) * state->slotMagnitude[j];
        int32_t k = count++;
        for (; k > 0 && state->slotWave[order[k - 1]] > state->slotWave[j]; --k) {
            order[k] = order[k - 1];
        }
        order[k] = static_cast<uint8_t>(j);
    }
    bool pairAny = frames < loneFromFrames;
    bool taken[slotCount] = {};
    for (int32_t k = 0; k < count; ++k) {
        int32_t j = order[k];
        if (taken[j]) {
            continue;
        }
        int32_t partner = -1;
        for (int32_t m = k + 1; m < count; ++m) {
            int32_t next = order[m];
            if (!taken[next] && (next & 1) == (j & 1)) {
                if (pairAny || state->slotWave[next] == state->slotWave[j]) {
                    partner = next;
                }
                break;
            }
        }
        if (partner >= 0) {
            taken[partner] = true;
        }
        AddPass(plan, state, j, partner);
    }
    for (int32_t j = 0; j < slotCount; ++j) {
        state->slotPhase[j] += state->slotIncrement[j] * static_cast<uint32_t>(frames);
    }
}

void MixChunk(SynthState* state, int32_t frames, int16_t* out) {
    MixPlan plan;
    PlanPasses(state, &plan, frames);
    bool backward = state->mixBackward;
    state->mixBackward = !backward;
    if (plan.largestSum[0] <= INT32_MAX && plan.largestSum[1] <= INT32_MAX) {
        int32_t sums[2][sumCapacity];
        MixPasses(plan, backward, frames, sums);
        StoreNarrow(sums, frames, out);
    } else {
        int64_t sums[2][sumCapacity];
        MixPasses(plan, backward, frames, sums);
        StoreWide(sums, frames, out);
    }
}

// An x86-64 build carries a second body of the mixer, with every pass inlined into it, for
// processors of the AVX2 generation, chosen by the processor at run time: its three-operand
// forms of the SSE2 instructions spare the register copies of the baseline's, and mix 4 slots
// 5-9% faster. The products and sums are the same integers. A plain test rather than GCC's
// target clones, whose load-time resolver crashes under the thread sanitizer.
#if defined(__x86_64__)
#define TRV_WIDE_MIX 1
[[gnu::target("avx2,bmi,bmi2"), gnu::flatten]] void MixChunkWide(SynthState* state, int32_t frames,
                                                                 int16_t* out) {
    MixChunk(state, frames, out);
}

[[gnu::flatten]] void MixChunkBase(SynthState* state, int32_t frames, int16_t* out) {
    MixChunk(state, frames, out);
}

bool HasWideMix() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
}
#endif

MixerBody selectedBody = MixerBody::chosenByProcessor;

} // namespace

void MixFrames(SynthState* state, int32_t frames, int16_t* out) {
#ifdef TRV_WIDE_MIX
    if (selectedBody == MixerBody::chosenByProcessor && HasWideMix()) {
        MixChunkWide(state, frames, out);
    } else {
        MixChunkBase(state, frames, out);
    }
#else
    MixChunk(state, frames, out);
#endif
}

void SelectMixerBody(MixerBody body) {
    selectedBody = body;
}

} // namespace trv

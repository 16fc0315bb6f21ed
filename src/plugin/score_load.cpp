// LoadScore: the compile, then the tables; either failing leaves nothing behind.
#include "plugin/score_load.h"

namespace trv {

namespace {

// Turns a LoadError into nullptr, so that the caller can release the Song and any partly built
// tables together through the arena.
const SynthTables* BuildTables(LoadedScore* score) {
    try {
        return BuildSynthTables(&score->arena, score->song);
    } catch (const LoadError&) {
        return nullptr;
    }
}

} // namespace

uint64_t LoadScore(LoadedScore* score, const char* fileName, bool buildTables) {
    PlatformFile* file = OpenFileForReading(fileName);
    if (file == nullptr) {
        // StartPlayback releases the record even after a failed load, and its memory comes from
        // the heap, so the arena must be initialised here too.
        InitArena(&score->arena);
        score->song = nullptr;
        score->tables = nullptr;
        return 0;
    }
    return LoadOpenedScore(score, file, buildTables);
}

// A Song without a frame has nothing to play: the load fails.
uint64_t LoadOpenedScore(LoadedScore* score, PlatformFile* file, bool buildTables) {
    InitArena(&score->arena);
    score->tables = nullptr;
    score->song = nullptr;
    if (!buildTables) {
        uint64_t frames = 0;
        return MeasureOpenedScore(&score->arena, file, &frames) ? frames * bytesPerFrame : 0;
    }
    score->song = CompileOpenedScore(&score->arena, file);
    if (score->song == nullptr) {
        return 0;
    }
    // At 4 bytes a frame, 44,100 frames give 176,400 bytes.
    uint64_t length = score->song->frameCount * bytesPerFrame;
    if (length == 0) {
        ReleaseScore(score);
        return length;
    }
    score->tables = BuildTables(score);
    if (score->tables == nullptr) {
        // LoadShared frees the record on a 0 without calling ReleaseScore, so the Song's blocks
        // must go back here.
        ReleaseScore(score);
        return 0;
    }
    return length;
}

// May run twice on one record: StartPlayback calls it again after a load that already released its
// blocks.
void ReleaseScore(LoadedScore* score) {
    ReleaseAll(&score->arena);
    score->song = nullptr;
    score->tables = nullptr;
}

} // namespace trv

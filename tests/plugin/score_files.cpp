// Direct renders of score files, for comparison with what the plug-in plays.
#include "score_files.h"

#include "platform/platform.h"
#include "plugin/score_load.h"

namespace trv {

// Renders a score into memory as a reference for tests, and works out lengths from byte counts.
// RenderDirectly loads the score, starts a synth on its song and tables, and has RenderSong hand
// its output to CollectPost, which appends to the DirectRender passed as the sink.
static int32_t CollectPost(void* sink, const int16_t* samples, int32_t byteCount) {
    DirectRender* render = static_cast<DirectRender*>(sink);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
    render->pcm.insert(render->pcm.end(), bytes, bytes + byteCount);
    render->posts.push_back(byteCount);
    return 0;
}

DirectRender RenderDirectly(const std::string& path) {
    DirectRender render{0, {}, {}};
    LoadedScore score;
    render.length = LoadScore(&score, path.c_str(), true);
    if (render.length == 0) {
        return render;
    }
    SynthState synth;
    StartSynthState(&synth, score.song, score.tables);
    RenderSong(&synth, CollectPost, &render);
    ReleaseScore(&score);
    return render;
}

std::wstring WidePath(const wchar_t* name) {
    const std::string& folder = TemporaryScoreFolder();
    return std::wstring(folder.begin(), folder.end()) + L"/" + name;
}

uint64_t CompiledBytes(const std::string& path) {
    LoadedScore score;
    return LoadScore(&score, path.c_str(), false);
}

int32_t ExpectedMilliseconds(uint64_t bytes) {
    // Four bytes make a frame and 44100 frames a second, so 176400 bytes are 44100 frames and
    // 44100 * 10 / 441 = 1000 ms. Longer results than an int32_t holds are capped.
    unsigned __int128 ms = static_cast<unsigned __int128>(bytes / 4) * 10 / 441;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

} // namespace trv

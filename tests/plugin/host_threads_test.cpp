// Hosts ask about the current file from their playlist thread while the main thread plays: the
// current title, length and pause state must be safe to read then. The sanitizer builds check
// the reads for races and for memory freed under them.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "plugin/file_info.h"
#include "plugin/playback.h"
#include "plugin/plugin_state.h"
#include "score_files.h"

using namespace trv;

namespace {

constexpr int32_t cycles = 200;

// A long name makes the search for the title slow enough to overlap Play's change of the current
// file.
std::string WriteScoreDeep(const std::string& leaf, const char* text) {
    std::string relative;
    for (int32_t level = 0; level < 12; level++) {
        relative += "a_rather_long_folder_name_of_many_letters_" + std::to_string(level) + "/";
    }
    std::filesystem::create_directories(TemporaryScoreFolder() + "/" + relative);
    return WriteTemporaryScore(text, relative + leaf);
}

TEST(HostThreads, CurrentFileInfoIsSafeToAskWhilePlayChangesIt) {
    In_Module* module = ConnectFakeHost();
    const std::string first = WriteScoreDeep("first.trv", scaleScore);
    const std::string second = WriteScoreDeep("second.trv", twoNoteScore);
    const int32_t firstMs = ExpectedMilliseconds(CompiledBytes(first));
    const int32_t secondMs = ExpectedMilliseconds(CompiledBytes(second));
    char firstTitle[fileInfoTitleCapacity];
    char secondTitle[fileInfoTitleCapacity];
    TitleFromPath(first.c_str(), firstTitle);
    TitleFromPath(second.c_str(), secondTitle);
    // From the first Play on, the current file is one of the two.
    ASSERT_EQ(module->Play(first.c_str()), 0);
    std::atomic<bool> playing{true};
    std::atomic<int32_t> asked{0};
    std::atomic<int32_t> wrong{0};
    // The playlist thread: only the current file, and the small questions next to it.
    std::thread playlist([&] {
        char title[fileInfoTitleCapacity];
        while (playing.load()) {
            int32_t lengthMs = 0;
            module->GetFileInfo(nullptr, title, &lengthMs);
            bool known = std::strcmp(title, firstTitle) == 0 || std::strcmp(title, secondTitle) == 0;
            bool lengthKnown = lengthMs == firstMs || lengthMs == secondMs;
            int32_t paused = module->IsPaused();
            int32_t length = module->GetLength();
            bool others = (paused == 0 || paused == 1) &&
                          (length == firstMs || length == secondMs);
            wrong += known && lengthKnown && others ? 0 : 1;
            asked += 1;
        }
    });
    for (int32_t cycle = 0; cycle < cycles; cycle++) {
        module->Pause();
        module->UnPause();
        module->Stop();
        EXPECT_EQ(module->Play((cycle % 2 == 0 ? second : first).c_str()), 0);
    }
    module->Stop();
    playing = false;
    playlist.join();
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "every answer is that of one of the files played";
}

} // namespace

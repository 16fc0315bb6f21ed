// The plug-in's functions called as Audacious calls them, on files opened through libaudcore's
// own VFS: what no headless run of Audacious reaches (is_our_file, which Audacious asks only
// when an extension is claimed twice or not at all; a read after a probe on the same file;
// a read that fails), and the words of the log.
#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>
#include <trv/trv.h>

#include "common/temporary_scores.h"

namespace {

std::mutex logged_lock;
std::vector<std::string> logged;

void KeepError(audlog::Level, const char*, int, const char*, const char* message) {
    const std::lock_guard<std::mutex> hold(logged_lock);
    logged.emplace_back(message);
}

class PluginFunctions : public testing::Test {
protected:
    static void SetUpTestSuite() {
        library_ = dlopen(TRV_AUDACIOUS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        plugin_ = static_cast<InputPlugin*>(dlsym(library_, "aud_plugin_instance"));
        audlog::subscribe(KeepError, audlog::Error);
    }
    static void TearDownTestSuite() {
        audlog::unsubscribe(KeepError);
        dlclose(library_);
    }
    void SetUp() override {
        ASSERT_NE(plugin_, nullptr);
        logged.clear();
    }

    // A file of these bytes; the URI Audacious would pass.
    static std::string Write(const std::string& name, const std::string& bytes) {
        return "file://" + trv::WriteTemporaryScore(bytes, name);
    }

    static InputPlugin* plugin_;
    static void* library_;
};

InputPlugin* PluginFunctions::plugin_ = nullptr;
void* PluginFunctions::library_ = nullptr;

const std::string kScore = "=88\nYB LC\nI 0 2 4 7 Q 6 4 M\n";

int32_t LibraryLengthMs(const std::string& bytes) {
    trv_song* song = trv_song_open_memory(bytes.data(), bytes.size(), nullptr);
    const int32_t ms = trv_song_length_ms(song);
    trv_song_free(song);
    return ms;
}

TEST_F(PluginFunctions, IsAudaciousInputPlugin) {
    EXPECT_EQ(plugin_->magic, _AUD_PLUGIN_MAGIC);
    EXPECT_EQ(plugin_->version, _AUD_PLUGIN_VERSION);
    EXPECT_EQ(plugin_->type, PluginType::Input);
    EXPECT_STREQ(plugin_->input_info.keys[InputKey::Ext][0], "trv");
    EXPECT_EQ(plugin_->input_info.keys[InputKey::Ext][1], nullptr);
    EXPECT_STREQ(plugin_->input_info.keys[InputKey::MIME][0], "audio/x-tarvel");
    EXPECT_EQ(plugin_->input_info.keys[InputKey::MIME][1], nullptr);
}

// A .trv file whose opening bytes are text, whatever else it holds; nothing else.
TEST_F(PluginFunctions, ClaimsTextFilesNamedTrv) {
    const std::string nulAfterHead = std::string(4096, ' ') + std::string(1, '\0') + kScore;
    const struct {
        const char* name;
        std::string bytes;
        bool ours;
    } cases[] = {
        {"score.trv", kScore, true},
        {"SCORE.TRV", kScore, true},
        {"empty.trv", "", true},
        {"no-music.trv", "/ a comment\n", true},
        {"late-nul.trv", nulAfterHead, true},
        {"nul.trv", std::string("Q 0\0 2", 6), false},
        {"score.txt", kScore, false},
        {"score.trv.wav", kScore, false},
        {"trv", kScore, false},
    };
    for (const auto& c : cases) {
        const std::string uri = Write(c.name, c.bytes);
        VFSFile file(uri.c_str(), "r");
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(plugin_->is_our_file(uri.c_str(), file), c.ours) << c.name;
    }
}

// Audacious may read the tag on the file it probed: the whole score is read all the same.
TEST_F(PluginFunctions, ReadsTheWholeScoreAfterAProbe) {
    const std::string bytes = std::string(6000, ' ') + kScore;
    const std::string uri = Write("probed.trv", bytes);
    VFSFile file(uri.c_str(), "r");
    ASSERT_TRUE(plugin_->is_our_file(uri.c_str(), file));
    Tuple tuple;
    tuple.set_filename(uri.c_str());
    ASSERT_TRUE(plugin_->read_tag(uri.c_str(), file, tuple, nullptr));
    EXPECT_EQ(tuple.get_int(Tuple::Length), LibraryLengthMs(bytes));
    EXPECT_GT(tuple.get_int(Tuple::Length), 0);
    EXPECT_STREQ(tuple.get_str(Tuple::Title), "probed.trv");
}

// A score that does not compile, or cannot be read, is unreadable, and the log says where.
TEST_F(PluginFunctions, UnreadableScoresAreLoggedWithThePlace) {
    const std::string& path = trv::TemporaryScoreFolder();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bad.trv", "Q 0 2\n  ! 4\n"},
        {"empty.trv", ""},
    };
    for (const auto& c : cases) {
        const std::string uri = Write(c.name, c.bytes);
        trv_diagnostic error{};
        ASSERT_EQ(trv_song_open_memory(c.bytes.data(), c.bytes.size(), &error), nullptr);
        const std::string place =
            error.line == 0 ? std::string()
                            : ":" + std::to_string(error.line) + ":" + std::to_string(error.column);
        VFSFile file(uri.c_str(), "r");
        Tuple tuple;
        tuple.set_filename(uri.c_str());
        logged.clear();
        EXPECT_FALSE(plugin_->read_tag(uri.c_str(), file, tuple, nullptr)) << c.name;
        ASSERT_EQ(logged.size(), 1u) << c.name;
        EXPECT_EQ(logged[0], path + "/" + c.name + place + ": " + error.message + "\n");
    }
    // A folder opens but does not read; the VFS logs why, the plug-in what it could not do.
    const std::string uri = "file://" + path;
    VFSFile folder(uri.c_str(), "r");
    if (folder) {
        Tuple tuple;
        logged.clear();
        EXPECT_FALSE(plugin_->read_tag(uri.c_str(), folder, tuple, nullptr));
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), path + ": cannot read the score\n");
    }
}

}  // namespace

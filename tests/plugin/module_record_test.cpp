// The module record as the host first sees it: identity, extension list, the message boxes and
// the callbacks that answer without playing anything.
#include <cstring>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "score_files.h"

using namespace trv;

namespace {

// The plain tests read the record straight from winampGetInModule2 and call nothing through its
// callbacks, so they need no fake host. The ModuleCallbacks tests connect one first, call through
// the record and then judge a callback by the list RecordedCalls returns: an empty list means the
// plug-in never reached the host. Where a Song plays, its PCM is compared with what RenderDirectly
// makes of the same score.
TEST(ModuleRecord, DescribesThePlugIn) {
    In_Module* module = winampGetInModule2();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->version, 0x100);
    EXPECT_STREQ(module->description, "Tarvel Player v" TRV_PROJECT_VERSION);
    EXPECT_EQ(module->is_seekable, 1);
    EXPECT_EQ(module->UsesOutputPlug, 1);
}

// A host writes its own members into the record it is given, so a second record handed out later
// would lack them.
TEST(ModuleRecord, IsTheSameOnEveryCall) {
    In_Module* first = winampGetInModule2();
    EXPECT_EQ(winampGetInModule2(), first);
    EXPECT_EQ(winampGetInModule2(), first);
}

TEST(ModuleRecord, ExtensionListEndsWithTwoZeroBytes) {
    const char expected[] = "TRV\0Tarvel Music File (*.TRV)\0"; // the literal adds the last zero
    const char* list = winampGetInModule2()->FileExtensions;
    ASSERT_NE(list, nullptr);
    // The comparison covers 31 bytes: 3 for the extension, its zero, 25 for the description, its
    // zero and the literal's own last zero.
    EXPECT_EQ(std::memcmp(list, expected, sizeof expected), 0);
    size_t first = std::strlen(list);
    // strlen stops at the first zero, so the description is measured from offset 3 + 1 = 4.
    size_t second = std::strlen(list + first + 1);
    EXPECT_EQ(std::string(list, first), "TRV");
    EXPECT_EQ(std::string(list + first + 1, second), "Tarvel Music File (*.TRV)");
    // With lengths 3 and 25 this is index 30, the last of the 31 bytes.
    EXPECT_EQ(list[first + 1 + second + 1], '\0') << "an empty string ends the list";
}

TEST(ModuleRecord, EveryPlugInCallbackIsSet) {
    In_Module* module = winampGetInModule2();
    // The casts let callbacks of different signatures share one array; a failure names the place
    // in this list, 0 for Config up to 17 for EQSet.
    const void* callbacks[] = {
        reinterpret_cast<const void*>(module->Config),
        reinterpret_cast<const void*>(module->About),
        reinterpret_cast<const void*>(module->Init),
        reinterpret_cast<const void*>(module->Quit),
        reinterpret_cast<const void*>(module->GetFileInfo),
        reinterpret_cast<const void*>(module->InfoBox),
        reinterpret_cast<const void*>(module->IsOurFile),
        reinterpret_cast<const void*>(module->Play),
        reinterpret_cast<const void*>(module->Pause),
        reinterpret_cast<const void*>(module->UnPause),
        reinterpret_cast<const void*>(module->IsPaused),
        reinterpret_cast<const void*>(module->Stop),
        reinterpret_cast<const void*>(module->GetLength),
        reinterpret_cast<const void*>(module->GetOutputTime),
        reinterpret_cast<const void*>(module->SetOutputTime),
        reinterpret_cast<const void*>(module->SetVolume),
        reinterpret_cast<const void*>(module->SetPan),
        reinterpret_cast<const void*>(module->EQSet),
    };
    for (size_t index = 0; index < std::size(callbacks); index++) {
        EXPECT_NE(callbacks[index], nullptr) << "callback " << index;
    }
}

class ModuleCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        module = ConnectFakeHost();
    }
    void TearDown() override {
        // Runs after tests that never played too. Stop itself calls the host, so a test that
        // expects no calls has to check that in its own body.
        module->Stop();
    }
    In_Module* module = nullptr;
};

TEST_F(ModuleCallbacks, MessageBoxesStateTheirFixedTexts) {
    struct Case {
        const char* what;
        void (*show)(void*);
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {"Config", module->Config, "Configuration", "Preset: 44/16/2."},
        {"About", module->About, "About", "Tarvel Player, by Brennick"},
    };
    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    for (bool playing : {false, true}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.what) + (playing ? " while playing" : " while idle"));
            // Connecting again starts each round with an empty call list, so calls of the round
            // before cannot be blamed on this message box.
            module = ConnectFakeHost();
            if (playing) {
                // Without room the OutputThread requests no block, so the playback is still
                // running when the box is shown.
                Script([] { fakeHost.room = 0; });
                ASSERT_EQ(module->Play(path.c_str()), 0);
            }
            ::testing::internal::CaptureStderr();
            test.show(fakeHost.window);
            std::string shown = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(shown.find(test.caption), std::string::npos) << shown;
            EXPECT_NE(shown.find(test.text), std::string::npos) << shown;
            // The names let through are those a running playback makes by itself, from Play or
            // from its thread; whatever else turns up came from the message box.
            for (const HostCall& call : RecordedCalls()) {
                EXPECT_TRUE(call.name == "CanWrite" || call.name == "dsp_isactive" ||
                            call.name == "Open" || call.name == "SetInfo" ||
                            call.name == "SAVSAInit" || call.name == "VSASetInfo" ||
                            call.name == "SetVolume")
                    << "the message box made the host call " << call.name;
            }
            module->Stop();
        }
    }
}

TEST_F(ModuleCallbacks, InfoBoxAndIsOurFileClaimNothing) {
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    // Even an existing score gets 0 from both callbacks, as do null, an empty name and a foreign
    // extension.
    const char* names[] = {nullptr, "", score.c_str(), "C:\\Music\\song.TRV", "song.mp3"};
    for (const char* name : names) {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        EXPECT_EQ(module->InfoBox(name, fakeHost.window), 0);
        EXPECT_EQ(module->IsOurFile(name), 0);
    }
    EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(ModuleCallbacks, QuitEqSetAndInitChangeNothingThatPlays) {
    char equaliser[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    module->Quit();
    module->EQSet(1, equaliser, 32);
    module->Init(); // a second Init must keep the events playback uses
    // Checked before Play, which fills the list with calls of its own.
    EXPECT_TRUE(RecordedCalls().empty());

    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    DirectRender reference = RenderDirectly(path);
    ASSERT_EQ(module->Play(path.c_str()), 0);
    ASSERT_TRUE(EndMessageArrives(30000));
    // Equal PCM shows that the gains given to EQSet were not applied. EXPECT_TRUE on the
    // comparison keeps a failure from printing both buffers.
    EXPECT_TRUE(WrittenBytes() == reference.pcm);
}

} // namespace

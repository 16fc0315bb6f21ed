// Tests of the player's message window: posts from other threads arrive in order, waits time out,
// and without a desktop the message box writes to standard error.
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

using namespace trv;

namespace {

struct Poster {
    void* window;
    uint32_t first;
    uint32_t count;
};

uint32_t PostSeveral(void* argument) {
    Poster* poster = static_cast<Poster*>(argument);
    for (uint32_t i = 0; i < poster->count; ++i) {
        PostWindowMessage(poster->window, poster->first + i, 0, 0);
    }
    return 0;
}

TEST(MessageWindow, WaitRunsOutWhenNothingIsPosted) {
    void* window = CreateMessageWindow();
    ASSERT_NE(window, nullptr);
    uint32_t message = 77;
    EXPECT_FALSE(WaitWindowMessage(window, 0, &message));
    EXPECT_FALSE(WaitWindowMessage(window, 30, &message));
    EXPECT_EQ(message, 77u) << "a wait that runs out must not touch the message";
    DestroyMessageWindow(window);
}

TEST(MessageWindow, MessagesPostedFromAnotherThreadArriveInOrder) {
    void* window = CreateMessageWindow();
    ASSERT_NE(window, nullptr);
    Poster poster{window, 1026, 3};
    PlatformThread* thread = StartThread(PostSeveral, &poster);
    ASSERT_NE(thread, nullptr);
    for (uint32_t expected = 1026; expected < 1029; ++expected) {
        uint32_t message = 0;
        ASSERT_TRUE(WaitWindowMessage(window, waitForever, &message));
        EXPECT_EQ(message, expected);
    }
    JoinThread(thread);
    uint32_t message = 0;
    EXPECT_FALSE(WaitWindowMessage(window, 0, &message)) << "each message is taken once";
    DestroyMessageWindow(window);
}

TEST(MessageWindow, WindowsKeepTheirOwnMessages) {
    void* one = CreateMessageWindow();
    void* other = CreateMessageWindow();
    PostWindowMessage(one, 5, 0, 0);
    uint32_t message = 0;
    EXPECT_FALSE(WaitWindowMessage(other, 0, &message));
    ASSERT_TRUE(WaitWindowMessage(one, 0, &message));
    EXPECT_EQ(message, 5u);
    DestroyMessageWindow(one);
    DestroyMessageWindow(other);
}

#ifndef _WIN32
// Without a desktop the message box is one line on standard error, and a host without a window
// gets its messages dropped.
TEST(MessageWindow, PostingToNoWindowIsHarmless) {
    PostWindowMessage(nullptr, 1026, 0, 0);
}

TEST(ShowMessageBox, WritesCaptionAndTextToStandardError) {
    testing::internal::CaptureStderr();
    ShowMessageBox(nullptr, "Preset: 44/16/2.", "Configuration");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Configuration: Preset: 44/16/2.\n");
}
#endif

} // namespace

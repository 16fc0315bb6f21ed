// Wide text and UTF-8 on both backends: names and answers cross between them unchanged, a cut
// keeps the terminator inside the buffer, and text that is not UTF-8 is refused.
#include <cstring>
#include <cwchar>

#include <gtest/gtest.h>

#include "platform/platform.h"

using namespace trv;

namespace {

// o umlaut, two CJK characters and a note beyond the basic plane (two units in UTF-16).
constexpr const char* utf8Text = "n\xC3\xB6ten \xE9\x9F\xB3\xE6\xA5\xBD \xF0\x9F\x8E\xB5";
constexpr const wchar_t* wideText = L"n\u00F6ten \u97F3\u697D \U0001F3B5";

TEST(WideText, CrossesBothWaysUnchanged) {
    char* utf8 = CopyWideAsUtf8(wideText);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, utf8Text);
    FreeHeapBlock(utf8);
    wchar_t wide[64];
    ASSERT_TRUE(CopyUtf8AsWide(utf8Text, wide, 64));
    EXPECT_STREQ(wide, wideText);
    char* empty = CopyWideAsUtf8(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    FreeHeapBlock(empty);
}

TEST(WideText, CutsToTheCapacity) {
    wchar_t wide[8];
    std::wmemset(wide, L'#', 8);
    ASSERT_TRUE(CopyUtf8AsWide(utf8Text, wide, 3));
    EXPECT_STREQ(wide, L"n\u00F6");
    EXPECT_EQ(wide[3], L'#') << "nothing is written past the capacity";
    ASSERT_TRUE(CopyUtf8AsWide(utf8Text, wide, 1));
    EXPECT_STREQ(wide, L"");
    EXPECT_FALSE(CopyUtf8AsWide(utf8Text, wide, 0));
}

TEST(WideText, RefusesTextThatIsNotUtf8) {
    wchar_t wide[8];
    for (const char* bad : {"\xC3(", "a\xFF", "\xE9\x9F"}) {
        EXPECT_FALSE(CopyUtf8AsWide(bad, wide, 8)) << bad;
    }
}

} // namespace

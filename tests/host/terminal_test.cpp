// The terminal pieces of `trvplay play`: key decoding, times and the status line.
#include <gtest/gtest.h>

#include "terminal.h"

namespace {

// Feeds the bytes one at a time to a single decoder, whose state has to carry over for a
// multi-byte sequence to be recognised. A press is kept when DecodeKeyByte returns true, so a byte
// in the middle of a sequence leaves no entry in the result.
std::vector<KeyPress> Decode(const std::string& bytes) {
    KeyDecoder decoder{0};
    std::vector<KeyPress> presses;
    for (char byte : bytes) {
        // Starts as Key::none for every byte, so a true return that filled in no key would appear
        // as "none" in Describe's text instead of repeating the key before it.
        KeyPress press{Key::none, 0};
        if (DecodeKeyByte(&decoder, static_cast<uint8_t>(byte), &press)) {
            presses.push_back(press);
        }
    }
    return presses;
}

// Turns the presses into one string, so that a case can compare keys, their order and their number
// at once. A space follows every press, the last included, which is why the expected strings end
// in one.
std::string Describe(const std::vector<KeyPress>& presses) {
    std::string text;
    for (const KeyPress& press : presses) {
        switch (press.key) {
        case Key::character:
            text += std::string("'") + press.character + "'";
            break;
        case Key::left:
            text += "left";
            break;
        case Key::right:
            text += "right";
            break;
        case Key::up:
            text += "up";
            break;
        case Key::down:
            text += "down";
            break;
        case Key::none:
            text += "none";
            break;
        }
        text += " ";
    }
    return text;
}

TEST(KeyDecoding, ArrowsInBothFormsAndOtherSequencesPassedOver) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* keys;
    };
    // A hex escape takes in all the hex digits that follow it, so a case with a digit or a letter
    // from a to f straight after \x1b needs its literal split. The q after the function key and
    // after the escaped letter shows that the decoder has returned to plain keys: in "\x1b[15~q"
    // the sequence ends at the tilde.
    const Case cases[] = {
        {"plain keys", " nq", "' ' 'n' 'q' "},
        {"cursor mode arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "up down right left "},
        {"application mode arrows", "\x1bOA\x1bOD", "up left "},
        {"arrow with modifier parameters", "\x1b[1;5C", "right "},
        {"function key passed over", "\x1b[15~q", "'q' "},
        {"escape then a letter", "\x1bxq", "'q' "},
        {"keys around an arrow", "n\x1b[Cq", "'n' right 'q' "},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Describe(Decode(test.bytes)), test.keys) << test.name;
    }
}

TEST(KeyDecoding, ASequenceSplitAcrossReadsStillDecodes) {
    // One decoder serves all three calls and holds the half-read sequence between them. The escape
    // and the bracket give no key yet; the final D completes it.
    KeyDecoder decoder{0};
    KeyPress press{Key::none, 0};
    EXPECT_FALSE(DecodeKeyByte(&decoder, 0x1b, &press));
    EXPECT_FALSE(DecodeKeyByte(&decoder, '[', &press));
    ASSERT_TRUE(DecodeKeyByte(&decoder, 'D', &press));
    EXPECT_EQ(press.key, Key::left);
}

TEST(StatusDisplay, TimesAsMinutesAndSeconds) {
    struct Case {
        int32_t ms;
        const char* text;
    };
    // Times round down to whole seconds, so 999 ms is still 0:00 and 3599999 ms is 59:59. Hours
    // appear from 3600000 ms, and the minutes then take two digits: 3723000 ms is 3600 + 2 * 60 +
    // 3 seconds, or 1:02:03. A negative time reads as zero.
    const Case cases[] = {{0, "0:00"},        {999, "0:00"},        {42000, "0:42"},
                          {175000, "2:55"},   {600000, "10:00"},    {3599999, "59:59"},
                          {3600000, "1:00:00"}, {3723000, "1:02:03"}, {-500, "0:00"}};
    for (const Case& test : cases) {
        EXPECT_EQ(FormatTime(test.ms), test.text) << test.ms;
    }
}

// Every field named, so that each case names only the ones it is about.
StatusInfo Status(const std::string& title, int32_t positionMs, int32_t lengthMs, bool paused,
                  int32_t volume, int32_t index = 0, int32_t count = 0,
                  const std::string& notice = "") {
    // The values are matched to StatusInfo's fields by position, so the two orders must stay the
    // same.
    return StatusInfo{title, positionMs, lengthMs, paused, volume, index, count, notice, false};
}

TEST(StatusDisplay, LineHoldsTitleTimesAndBarWithinTheWidth) {
    struct Case {
        const char* name;
        StatusInfo info;
        int32_t width;
        const char* line;
    };
    // The bar takes what is left of width - 1 columns, up to 30 cells. In the paused case the text
    // before the bar takes 23 columns, the brackets 2 and the text after it 17, which leaves 17 of
    // 59; half of 17 rounds down to 8 filled cells. A position past the length fills the bar but
    // is still shown as it is, and a length of zero leaves the bar empty.
    const Case cases[] = {
        {"start", Status("song.trv", 0, 10000, false, 255), 60,
         "song.trv  0:00 / 0:10  [------------------------------]"},
        {"middle", Status("song.trv", 5000, 10000, false, 255), 60,
         "song.trv  0:05 / 0:10  [###############---------------]"},
        {"end", Status("song.trv", 10000, 10000, false, 255), 60,
         "song.trv  0:10 / 0:10  [##############################]"},
        {"paused at half volume", Status("song.trv", 5000, 10000, true, 128), 60,
         "song.trv  0:05 / 0:10  [########---------]  vol 50%  paused"},
        {"long title cut with an ellipsis",
         Status("a-very-long-title-of-a-score.trv", 0, 10000, false, 255), 40,
         "a-very-lo...  0:00 / 0:10  [----------]"},
        {"no room for a bar", Status("song.trv", 0, 10000, false, 255), 20,
         "son...  0:00 / 0:10"},
        {"the place in a playlist", Status("song.trv", 0, 10000, false, 255, 2, 5), 60,
         "2/5  song.trv  0:00 / 0:10  [-----------------------------]"},
        {"one score has no place", Status("song.trv", 0, 10000, false, 255, 1, 1), 60,
         "song.trv  0:00 / 0:10  [------------------------------]"},
        {"a notice in place of the bar",
         Status("song.trv", 5000, 10000, false, 255, 0, 0, "3:7: oops"), 60,
         "song.trv  0:05 / 0:10  3:7: oops"},
        {"a long notice cut", Status("s.trv", 5000, 10000, false, 255, 0, 0, std::string(80, 'x')),
         40, "s.trv  0:05 / 0:10  xxxxxxxxxxxxxxxx..."},
        {"too narrow for the times", Status("song.trv", 0, 10000, false, 255), 10, "  0:00 / "},
        {"position past the length", Status("s", 20000, 10000, false, 255), 40,
         "s  0:20 / 0:10  [#####################]"},
        {"unknown length", Status("s", 1000, 0, false, 255), 40,
         "s  0:01 / 0:00  [---------------------]"},
    };
    for (const Case& test : cases) {
        std::string line = StatusLine(test.info, test.width);
        EXPECT_EQ(line, test.line) << test.name;
        // The line stays at least one column short of the width. Bytes can stand for columns here
        // because the titles and notices in these cases are ASCII.
        EXPECT_LT(static_cast<int32_t>(line.size()), test.width) << test.name;
    }
}

// A UTF-8 title is cut between characters and counted in columns, one a character.
TEST(StatusDisplay, UnicodeTitlesAreCutBetweenCharactersWithOneEllipsis) {
    std::string title = "\xC3\xA9t\xC3\xA9-\xE9\x9F\xB3\xE6\xA5\xBD-long-long-long-long.trv";
    StatusInfo info = Status(title, 0, 10000, false, 255);
    info.utf8 = true;
    std::string line = StatusLine(info, 40);
    // The title gets 12 columns, as in the ASCII case of this width, but the one-column ellipsis
    // leaves room for 11 characters where three dots leave 9.
    EXPECT_EQ(line, "\xC3\xA9t\xC3\xA9-\xE9\x9F\xB3\xE6\xA5\xBD-long\xE2\x80\xA6  0:00 / 0:10  "
                    "[----------]");
    EXPECT_EQ(FitText("\xC3\xA9\xC3\xA9\xC3\xA9", 2, true), "\xC3\xA9\xE2\x80\xA6");
    // Three characters fit three columns although they take six bytes, so nothing is cut.
    EXPECT_EQ(FitText("\xC3\xA9\xC3\xA9\xC3\xA9", 3, true), "\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(FitText("abcdef", 5, false), "ab...");
    // Two columns cannot hold the three dots, so the text is cut without them.
    EXPECT_EQ(FitText("abcdef", 2, false), "ab");
}

} // namespace

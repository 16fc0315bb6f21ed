// Extended file information: every key for a score that plays, one that does not compile, a
// missing file and no name; answers cut to the host's buffer; wide names; the cache.
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "plugin/file_info.h"
#include "plugin/winamp.h"
#include "score_files.h"

using namespace trv;

namespace {

// Asks the plug-in's narrow and wide information functions about score files that each test
// writes, and compares the answers. Ask and AskWide turn a return of 0 into nullopt, so that "no
// answer" and "an empty answer" stay apart. Lengths and titles are mostly checked against
// GetFileInfo and TitleFromPath instead of fixed values, while the longer descriptions are spelled
// out. The last test sets modification times by hand to control when a remembered answer may be
// used again.
constexpr int answerRoom = 4096;

// The buffer always has answerRoom characters, and valueSize is only what the function is told, so
// it must not exceed answerRoom. The filler shows up any write made when the function returns 0.
std::optional<std::string> Ask(const char* path, const char* key, int valueSize = answerRoom) {
    std::string value(answerRoom, '\x55');
    if (winampGetExtendedFileInfo(path, key, value.data(), valueSize) == 0) {
        EXPECT_EQ(value, std::string(answerRoom, '\x55')) << "nothing is written without an answer";
        return std::nullopt;
    }
    // Goes through c_str() to stop at the terminator; copying the whole buffer would bring the
    // filler along.
    return std::string(value.c_str());
}

// Only the path and the answer are wide; the key stays narrow. Unlike Ask, this does not check
// that the buffer is untouched when there is no answer.
std::optional<std::wstring> AskWide(const wchar_t* path, const char* key,
                                    int valueSize = answerRoom) {
    std::wstring value(answerRoom, L'\x55');
    if (winampGetExtendedFileInfoW(path, key, value.data(), valueSize) == 0) {
        return std::nullopt;
    }
    return std::wstring(value.c_str());
}

// Starts at -2 so that a length which was never written differs from -1, the value the tests take
// to mean that there is none.
int32_t GetFileInfoLength(const std::string& path) {
    int32_t length = -2;
    GetFileInfo(path.c_str(), nullptr, &length);
    return length;
}

// Three Patterns at three tempi; voices 1 to 3 sound; B and D are given sounds.
constexpr const char* describedScore =
    "JBS12345678F JDR1234ABCD9\n"
    "V1 Q1 2 V2 3 M\n"
    "P =80 V1 H1 M\n"
    "P NT V3 Q1 M\n";

TEST(ExtendedFileInfo, AnswersEveryKeyForAScoreThatPlays) {
    std::string path = WriteTemporaryScore(describedScore, "described.trv");
    std::string length = std::to_string(GetFileInfoLength(path));
    // Stops here if the score has no length, since the length rows below would otherwise be
    // compared with "-1".
    ASSERT_NE(length, "-1");
    char title[fileInfoTitleCapacity];
    TitleFromPath(path.c_str(), title);
    struct Case {
        const char* key;
        std::string answer;
    };
    // The row with LENGTH shows that the case of a key does not matter. The bit rate agrees with
    // two channels of 16 bits at 44100 samples a second: 1411200 bits, given in whole thousands.
    // The frames counted below add up to 268224, which at 44100 a second is 6.082 seconds.
    const Case cases[] = {
        {"length", length},
        {"title", title},
        {"type", "0"},
        {"family", "Tarvel score"},
        {"samplerate", "44100"},
        {"bitrate", "1411"},
        {"bitdepth", "16"},
        {"lossless", "1"},
        {"LENGTH", length},
        // 61824 + 41280 + 165120 frames; 86, 128 and 16 quarter notes a minute.
        {"formatinformation", "Length: 0:06.082\n"
                              "Voices that sound: 3 of 16\n"
                              "Patterns defined: 3\n"
                              "Bars as written: 3\n"
                              "Tempo: 16 to 128 quarter notes a minute\n"
                              "Instruments defined: B D\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Ask(path.c_str(), test.key), test.answer) << test.key;
    }
    // The last two are one letter too long and one too short, so a key compared only by its
    // beginning would be caught.
    for (const char* unknown : {"artist", "album", "year", "", "lengthx", "lengt"}) {
        EXPECT_EQ(Ask(path.c_str(), unknown), std::nullopt) << unknown;
    }
    // The path is that of a score that plays, so the 0 is due to the missing key alone. The title
    // serves here merely as a buffer.
    EXPECT_EQ(winampGetExtendedFileInfo(path.c_str(), nullptr, title, 10), 0);
}

TEST(ExtendedFileInfo, TellsOfAScoreThatDoesNotPlay) {
    for (const FailingScore& failing : failingScores) {
        SCOPED_TRACE(failing.name);
        std::string path = WriteTemporaryScore(std::string(failing.text));
        std::optional<std::string> information = Ask(path.c_str(), "formatinformation");
        ASSERT_TRUE(information.has_value());
        // rfind with position 0 matches only at the very start. The wording after it depends on
        // the failure and is checked in the next test.
        EXPECT_EQ(information->rfind("This score ", 0), 0u) << *information;
        EXPECT_EQ(Ask(path.c_str(), "type"), "0");
        EXPECT_EQ(Ask(path.c_str(), "family"), "Tarvel score");
        EXPECT_TRUE(Ask(path.c_str(), "title").has_value());
        // These describe the sound, so a score that does not play has no answer for them, while
        // type, family and title above still have one.
        for (const char* key : {"length", "samplerate", "bitrate", "bitdepth", "lossless"}) {
            EXPECT_EQ(Ask(path.c_str(), key), std::nullopt) << key;
        }
    }
}

TEST(ExtendedFileInfo, SaysWhyAScoreDoesNotPlay) {
    struct Case {
        const char* score;
        const char* information;
    };
    const Case cases[] = {
        {"Q0 1 ] 2\n", "This score does not compile, so it cannot be played.\n"
                        "Its first fault is at line 1, column 6: ']' cannot start a statement; it "
                        "means nothing in a score, and a comment starts with '/'\n"},
        {"Q0 1\r\nK9#\n", "This score does not compile, so it cannot be played.\n"
                           "Its first fault is at line 2, column 2: expected a count of sharps "
                           "or flats, 0 to 7, after 'K', found '9'\n"},
        {"/ nothing\r\n", "This score compiles, but it has nothing to play.\n"},
        {"V2\n", "This score compiles, but it has nothing to play.\n"},
    };
    for (const Case& test : cases) {
        std::string path = WriteTemporaryScore(test.score);
        EXPECT_EQ(Ask(path.c_str(), "formatinformation"), test.information) << test.score;
    }
}

TEST(ExtendedFileInfo, AnswersNothingWithoutAFile) {
    std::string missing = TemporaryScoreFolder() + "/missing.trv";
    // Type and family are the same for every score above, yet even they need a file that exists.
    for (const char* key :
         {"length", "title", "type", "family", "formatinformation", "samplerate"}) {
        EXPECT_EQ(Ask(missing.c_str(), key), std::nullopt) << key;
        EXPECT_EQ(Ask(nullptr, key), std::nullopt) << key;
        EXPECT_EQ(Ask("", key), std::nullopt) << key;
        EXPECT_EQ(AskWide(nullptr, key), std::nullopt) << key;
    }
}

TEST(ExtendedFileInfo, CutsAnswersToTheBuffer) {
    std::string path = WriteTemporaryScore(scaleScore, "abcdefgh.trv");
    char title[fileInfoTitleCapacity];
    TitleFromPath(path.c_str(), title);
    // The size includes the terminator, so room for 5 gives 4 characters. Room for 1 gives an
    // empty answer that still counts as one, and room for 0 gives none.
    EXPECT_EQ(Ask(path.c_str(), "title", 5), std::string(title).substr(0, 4));
    EXPECT_EQ(Ask(path.c_str(), "family", 1), "");
    EXPECT_EQ(Ask(path.c_str(), "family", 0), std::nullopt);
    // Widened character by character below, which is right only while the first four characters of
    // the title are ASCII.
    std::string cut = std::string(title).substr(0, 4);
    EXPECT_EQ(AskWide(WidePath(L"abcdefgh.trv").c_str(), "title", 5),
              std::wstring(cut.begin(), cut.end()));
}

// A cut never leaves half of a character of two, three or four bytes.
TEST(ExtendedFileInfo, CutsNarrowAnswersBetweenCharacters) {
    const std::string name = "a\u00e9\u20ac\U0001F3B5.trv"; // 1, 2, 3 and 4 bytes
    std::string path = WriteTemporaryScore(scaleScore, name);
    // The room for each cut, terminator included, and what fits of the name whole.
    const std::pair<int, size_t> cuts[] = {{2, 1}, {3, 1}, {4, 3}, {5, 3}, {6, 3}, {7, 6},
                                           {8, 6}, {9, 6}, {10, 6}, {11, 10}};
    // With room for 5, four bytes are left beside the terminator: the first two characters take 3,
    // and the next needs 3 more, so 3 are kept. Room for 8, 9 or 10 still keeps 6, because the
    // last character fits only when all 10 bytes do.
    for (const auto& [room, kept] : cuts) {
        EXPECT_EQ(Ask(path.c_str(), "title", room), name.substr(0, kept)) << room;
    }
}

TEST(ExtendedFileInfo, WideNamesGetWideAnswers) {
    std::string path = WriteTemporaryScore(twoVoiceScore, wideScoreNameUtf8);
    std::wstring wide = WidePath(wideScoreName);
    std::string length = std::to_string(GetFileInfoLength(path));
    EXPECT_EQ(AskWide(wide.c_str(), "length"), std::wstring(length.begin(), length.end()));
    EXPECT_EQ(AskWide(wide.c_str(), "family"), L"Tarvel score");
    std::optional<std::wstring> title = AskWide(wide.c_str(), "title");
    ASSERT_TRUE(title.has_value());
    // Compares only the end of the title with the file's name, so whatever might stand before it
    // is left open.
    EXPECT_EQ(title->substr(title->size() - std::wcslen(wideScoreName)), wideScoreName);
    std::optional<std::wstring> information = AskWide(wide.c_str(), "formatinformation");
    ASSERT_TRUE(information.has_value());
    EXPECT_EQ(information->rfind(L"Length: ", 0), 0u);
}

// Sets the access and modification times to the same whole second. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void SetModified(const std::string& path, time_t seconds) {
    utimbuf times{seconds, seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Scores of the same size with different lengths: only the stamp tells them apart.
TEST(ExtendedFileInfo, CacheFollowsTheFileStamp) {
    const std::string shorter = "Q1 2 3 4\n";
    const std::string longer = "H1 2 3 4\n";
    ASSERT_EQ(shorter.size(), longer.size());
    std::string path = WriteTemporaryScore(shorter, "changing.trv");
    SetModified(path, 1000000);
    std::optional<std::string> before = Ask(path.c_str(), "length");
    ASSERT_TRUE(before.has_value());

    WriteTemporaryScore(longer, "changing.trv");
    // Writing the file gave it a new time, so the old one must be put back before the question.
    // Size and stamp then match the first version although the notes are now twice as long.
    SetModified(path, 1000000);
    EXPECT_EQ(Ask(path.c_str(), "length"), before) << "the same stamp answers from the cache";

    SetModified(path, 1000001);
    std::optional<std::string> after = Ask(path.c_str(), "length");
    EXPECT_EQ(after, std::to_string(GetFileInfoLength(path)));
    EXPECT_NE(after, before) << "a new stamp compiles again";

    WriteTemporaryScore("Q1 2 3 4 5 6\n", "changing.trv");
    // Keeps the stamp of the previous question, so that the size is the only part of it that has
    // changed.
    SetModified(path, 1000001);
    EXPECT_EQ(Ask(path.c_str(), "length"), std::to_string(GetFileInfoLength(path)))
        << "a new size compiles again";

    std::string other = WriteTemporaryScore(shorter, "other.trv");
    SetModified(other, 1000001);
    // The text is the first version of changing.trv, so the first length is expected, not the one
    // last given for that file.
    EXPECT_EQ(Ask(other.c_str(), "length"), before) << "another name is another file";
}

} // namespace

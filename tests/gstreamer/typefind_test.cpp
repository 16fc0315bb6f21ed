// The audio/x-tarvel typefinder: every example and pinned score is found as a score, beside
// the plain text a desktop holds (prose, code, lists of numbers, a README), which is not.
#include <gst/base/gsttypefindhelper.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "gst_fixture.h"

namespace trv_gst_test {
namespace {

// The type the helper finds for the bytes, as typefind does in push mode; "" for none.
std::string TypeOf(const std::string& bytes, GstTypeFindProbability* probability) {
    // The length goes in explicitly, so bytes after an embedded NUL still reach the typefinders.
    GstCaps* caps = gst_type_find_helper_for_data(
        nullptr, reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), probability);
    if (caps == nullptr) {
        return "";
    }
    // The name belongs to the structure inside the caps, so it is copied into the string before
    // the unref frees them.
    std::string type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    gst_caps_unref(caps);
    return type;
}

TEST(TrvTypeFind, EveryScoreOfTheTreeIsATarvelScore) {
    // Counts over both folders together. The iterator does not descend into subfolders, and a
    // missing folder throws instead of being skipped.
    int found = 0;
    for (const char* folder : {"examples", "tests/pins/scores"}) {
        for (const auto& entry : std::filesystem::directory_iterator(SourcePath(folder))) {
            if (entry.path().extension() != ".trv") {
                continue;
            }
            std::string bytes = ReadBytes(entry.path());
            SCOPED_TRACE(entry.path().string());
            GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
            EXPECT_EQ(TypeOf(bytes, &probability), "audio/x-tarvel");
            EXPECT_GE(probability, GST_TYPE_FIND_LIKELY);
            ++found;
        }
    }
    // Without this, folders holding no .trv file would let the loop pass with nothing checked.
    EXPECT_GT(found, 10);
}

TEST(TrvTypeFind, ScoresOfAFewBytesAndWithCodePageCommentsAreFound) {
    // The shortest input is two bytes with no line end. The same accented letter comes once as the
    // single byte E9, which is not valid UTF-8 there, and once as the UTF-8 pair C3 A9.
    for (const char* bytes : {"Q1", "S0 4\n", "/ Caf\xE9\nQ1 2 3\n", "/ Caf\xC3\xA9\nQ1 2 3\n"}) {
        SCOPED_TRACE(bytes);
        GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
        EXPECT_EQ(TypeOf(bytes, &probability), "audio/x-tarvel");
    }
}

TEST(TrvTypeFind, APlayableScoreLongerThanTheHeadIsFoundByItsHead) {
    std::string bar = "V1 Q0 1 2 3 V2 Q4 5 6 7 M / a bar\n";
    std::string bytes = "=88\n";
    // The 4-byte first line and 34-byte bars pass 65536 after 1928 bars, giving 65556 bytes that
    // end on a whole bar.
    while (bytes.size() < 64 * 1024) {
        bytes += bar;
    }
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    EXPECT_EQ(TypeOf(bytes, &probability), "audio/x-tarvel");
    EXPECT_GT(probability, 95); // above text/plain's best
}

TEST(TrvTypeFind, OtherTextIsNotClaimed) {
    struct Text {
        const char* name;
        std::string bytes;
    };
    // The NUL entry passes its length of 7, since building the string from the bare literal would
    // stop at the NUL and leave a plain "Q0 1 2".
    const Text texts[] = {
        {"prose", "The quick brown fox jumps over the lazy dog.\nIt was not amused.\n"},
        {"a shopping list", "eggs\nmilk\nbread\n"},
        {"numbers", "1 2 3\n4 5 6\n7 8 9\n"},
        {"note names", "C D E F G A B\n"},
        {"a C program", "#include <stdio.h>\nint main(void) { return 0; }\n"},
        {"CSV", "a,b,c\n1,2,3\n"},
        {"a comment-only file", "/ nothing here\n/ at all\n"},
        {"a score with a NUL", std::string("Q0 1 2\0", 7)},
        {"text in another script", "Q \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 1 2\n"},
        {"the README", ReadBytes(SourcePath("README.md"))},
        {"the build script", ReadBytes(SourcePath("CMakeLists.txt"))},
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(text.name);
        GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
        // Another type and no type at all both pass, so the probability is not checked: it may
        // belong to a different typefinder.
        EXPECT_NE(TypeOf(text.bytes, &probability), "audio/x-tarvel");
    }
}

} // namespace
} // namespace trv_gst_test

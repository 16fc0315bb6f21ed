// Placing an offset of the score text in lines and columns, as the diagnostics print them.
#include <gtest/gtest.h>

#include <string>

#include "compiler/diagnostics.h"

namespace {

using trv::LocateOffset;
using trv::SourcePosition;
using trv::SourceText;

// Each table row pairs a text and a byte offset with the line, column and line text that
// LocateOffset must give for them. One test locates the offset by counting from the start of the
// text. The other resumes from a position found earlier, or from one at the end of the text, and
// must arrive at the same result as the direct count.
struct PositionCase {
    const char* name;
    // A std::string holds NUL bytes only when given a length, so the NUL row passes 6; from the
    // literal alone it would end after Q.
    std::string text;
    // Offsets count from 0, lines and columns from 1. An offset equal to the text's size is valid
    // and means the end of the file.
    uint32_t offset;
    uint32_t line;
    uint32_t column;
    std::string lineText; // the line holding the offset, without its line end
};

// In the LF row the third line starts at byte 8, so offset 10 is column 10 - 8 + 1 = 3.
const PositionCase positionCases[] = {
    {"first byte", "V3 Q 1", 0, 1, 1, "V3 Q 1"},
    {"after LF lines", "Q 1\nQ 2\nV x", 10, 3, 3, "V x"},
    {"after CR LF lines", "Q 1\r\nQ 2\r\nV x", 12, 3, 3, "V x"},
    {"a tab is one column", "\tV\tx", 3, 1, 4, "\tV\tx"},
    {"a NUL is one column", std::string("Q\0\0V x", 6), 5, 1, 6, std::string("Q\0\0V x", 6)},
    {"bytes above 0x7F are one column each", "/ caf\xC3\xA9\nQ \xC3\xA9x", 12, 2, 5,
     "Q \xC3\xA9x"},
    {"a lone CR ends no line", "Q 1\rV x", 6, 1, 7, "Q 1\rV x"},
    {"the end of a file without a last line break", "Q 1\nV", 5, 2, 2, "V"},
    {"the end of a file ending in CR LF", "Q 1\r\nV\r\n", 8, 3, 1, ""},
};

class PositionTest : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionTest, LineColumnAndLineText) {
    const PositionCase& c = GetParam();
    SourceText text{reinterpret_cast<const uint8_t*>(c.text.data()),
                    static_cast<uint32_t>(c.text.size())};
    SourcePosition position = LocateOffset(text, c.offset);
    EXPECT_EQ(position.line, c.line);
    EXPECT_EQ(position.column, c.column);
    // lineEnd is exclusive and stops before the line break. In the last row lineStart equals the
    // text's size, where substr still returns an empty string.
    EXPECT_EQ(c.text.substr(position.lineStart, position.lineEnd - position.lineStart),
              c.lineText);
}

// Going on from the position of any earlier offset gives what a count from the start gives.
TEST_P(PositionTest, GoingOnFromAnEarlierPositionCountsTheSame) {
    const PositionCase& c = GetParam();
    SourceText text{reinterpret_cast<const uint8_t*>(c.text.data()),
                    static_cast<uint32_t>(c.text.size())};
    SourcePosition direct = LocateOffset(text, c.offset);
    // The range includes the offset itself, and in the CR LF rows also starts that lie between a
    // CR and its LF.
    for (uint32_t earlier = 0; earlier <= c.offset; earlier++) {
        SourcePosition from = LocateOffset(text, earlier);
        SourcePosition position = LocateOffset(text, c.offset, &from);
        EXPECT_EQ(position.line, direct.line) << earlier;
        EXPECT_EQ(position.column, direct.column) << earlier;
        EXPECT_EQ(position.lineStart, direct.lineStart) << earlier;
        EXPECT_EQ(position.lineEnd, direct.lineEnd) << earlier;
    }
    SourcePosition later = LocateOffset(text, static_cast<uint32_t>(c.text.size()));
    SourcePosition position = LocateOffset(text, c.offset, &later);
    EXPECT_EQ(position.line, direct.line) << "a later position is no start";
    EXPECT_EQ(position.column, direct.column);
}

INSTANTIATE_TEST_SUITE_P(Offsets, PositionTest, testing::ValuesIn(positionCases),
                         [](const testing::TestParamInfo<PositionCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; c++) {
                                 // GoogleTest accepts only letters, digits and underscores here,
                                 // and names must stay distinct after the replacement. The cast
                                 // keeps isalnum defined for negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace

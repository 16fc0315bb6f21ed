// The symbol reader: invisible bytes, case folding, take-back, hex digits and bytes, letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score_helpers.h"

using namespace trv;

namespace {

// Checks the lowest layer of the compiler, which turns score bytes into symbols and symbols into
// digits, bytes and letter indices. NextSymbol drops invisible bytes and folds case, UnreadSymbol
// steps back once, and the hex and letter readers build on them and throw LoadError on a symbol
// they do not accept. Tests on the reader's position use this fixture, while the table tests make
// and free a state for each text.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override { score = MakeScoreState(); }
    void TearDown() override { FreeScoreState(&score); }
    ScoreState score;
};

// The text is a std::string so that a case can give its length explicitly and hold arbitrary
// bytes.
struct SymbolCase {
    const char* name;
    std::string text;
    std::vector<uint8_t> symbols;
};

// The cases sit on the edges of the rules: 0x1F and 0x80 vanish while space and 0x7F stay, and
// folding stops at z, so the { right after it is unchanged.
TEST(NextSymbol, ReturnsVisibleBytesFoldedToUpperCase) {
    const SymbolCase cases[] = {
        {"lower case folds", "va", {'V', 'A'}},
        {"tab and line break vanish", "V\t\r\nA", {'V', 'A'}},
        {"space is a symbol", "V A", {'V', ' ', 'A'}},
        {"byte above 0x7F vanishes", std::string("1\xE9" "2"), {'1', '2'}},
        {"0x7F is a symbol", "\x7F", {0x7F}},
        {"signs stay", "#&%:.", {'#', '&', '%', ':', '.'}},
        {"z folds to Z, { stays", "z{", {'Z', '{'}},
        {"empty text", "", {}},
        {"only control bytes", std::string("\x01\x1F\x80\xFF", 4), {}},
    };
    for (const SymbolCase& c : cases) {
        EXPECT_EQ(ReadAllSymbols(c.text), c.symbols) << c.name;
    }
}

// The reader does not move past the NUL, so a caller may ask again after the end without running
// out of the block.
TEST_F(ReaderTest, EndOfTextIsReturnedAgainAndAgain) {
    StartText(score.context, "1");
    EXPECT_EQ(NextSymbol(score.context), '1');
    EXPECT_EQ(NextSymbol(score.context), endOfText);
    EXPECT_EQ(NextSymbol(score.context), endOfText);
}

// Only one step is remembered. For this text, reading C moves the position from 2 to 4, past the
// tab, and the take-back restores 2. At the end of the text a take-back simply leads to the end
// again.
TEST_F(ReaderTest, UnreadGivesBackTheLastSymbolOnce) {
    StartText(score.context, "ab\tc");
    EXPECT_EQ(NextSymbol(score.context), 'A');
    EXPECT_EQ(NextSymbol(score.context), 'B');
    UnreadSymbol(score.context);
    UnreadSymbol(score.context); // a second take-back changes nothing
    EXPECT_EQ(NextSymbol(score.context), 'B');
    EXPECT_EQ(NextSymbol(score.context), 'C');
    UnreadSymbol(score.context);
    // The take-back returns to before the skipped tab, which is skipped again.
    EXPECT_EQ(score.context->readPosition, score.context->textStart + 2);
    EXPECT_EQ(NextSymbol(score.context), 'C');
    EXPECT_EQ(NextSymbol(score.context), endOfText);
    UnreadSymbol(score.context);
    EXPECT_EQ(NextSymbol(score.context), endOfText);
}

struct HexCase {
    const char* name;
    const char* text;
    int32_t value; // -1: compile error
};

// Runs one reader on a fresh state and turns a LoadError into -1, which no uint8_t result can
// equal. Catching it here also lets the state be freed on both paths.
int32_t ReadWith(uint8_t (*read)(CompileContext*), const char* text) {
    ScoreState score = MakeScoreState();
    int32_t value = -1;
    try {
        StartText(score.context, text);
        value = read(score.context);
    } catch (const LoadError&) {
        value = -1;
    }
    FreeScoreState(&score);
    return value;
}

// The rejected signs are direct neighbours of the valid ranges: slash and colon around 0 to 9, at
// sign and G around A to F.
TEST(ReadHexDigit, AcceptsDigitsAndLettersAToFOnly) {
    const HexCase cases[] = {
        {"zero", "0", 0},       {"nine", "9", 9},         {"upper A", "A", 10},
        {"lower f", "f", 15},   {"after a tab", "\t7", 7}, {"G is no digit", "G", -1},
        {"space is no digit", " 1", -1}, {"end of text", "", -1}, {"colon", ":", -1},
        {"slash below 0", "/", -1}, {"at sign before A", "@", -1},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(ReadWith(ReadHexDigit, c.text), c.value) << c.name;
    }
}

// 7f gives 7 * 16 + 15 = 127. A line break between the digits is invisible and does no harm, but a
// space is a symbol and fails as a digit.
TEST(ReadHexByte, ReadsTheHighDigitFirst) {
    const HexCase cases[] = {
        {"7f", "7f", 0x7F},       {"A0", "A0", 0xA0},          {"FF", "FF", 0xFF},
        {"00", "00", 0},           {"line break between", "1\n2", 0x12},
        {"one digit then end", "0", -1}, {"space between", "1 2", -1}, {"bad low", "1G", -1},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(ReadWith(ReadHexByte, c.text), c.value) << c.name;
    }
}

// The index is the distance from A after case folding, so p gives 15, the highest accepted value.
TEST(ReadLetterIndex, AcceptsAToP) {
    const HexCase cases[] = {
        {"A", "A", 0}, {"lower p", "p", 15}, {"H", "H", 7}, {"Q", "Q", -1},
        {"digit", "0", -1}, {"space", " ", -1}, {"end", "", -1}, {"at sign", "@", -1},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(ReadWith(ReadLetterIndex, c.text), c.value) << c.name;
    }
}

} // namespace

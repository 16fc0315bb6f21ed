// The scores that do not compile, one fault each, for every suite that needs them: the
// loader's, the plug-in's and the player's.
#pragma once

#include <string>
#include <string_view>

namespace trv {

struct FailingScore {
    const char* name;      // the fault it shows
    std::string_view text; // the whole score, NUL bytes included
};

inline constexpr FailingScore failingScores[] = {
    {"an unknown symbol among notes", "Q0 1 ] 2\n"},
    {"empty file", ""},
    {"only control bytes", std::string_view("\r\n\t\x01\x00", 5)},
    {"only high bytes", "\xE9\xFF\x80"},
    {"comments and spaces", "/ nothing\r\n   / more\r\n"},
    {"a final V", "Q1V"},
    {"a final ) without digit", "(1)"},
    {"V A", "V A1"},
    {"unknown symbol", "Q1!"},
    {"tempo 01", "=011"},
    {"W.", "W.1"},
    {"K8#", "K8#1"},
    {"ZA", "ZA1"},
    {"nine L", "ZZLLLLLLLLL1"},
    {"JQ", "JQS1234567891"},
    {"Y at end", "1Y"},
    {"N without letter", "1N"},
    {"O without digit", "1O"},
    {"U+ at end", "1U+"},
    {"L with G", "1LG"},
    {"= one digit", "1=8"},
    {"< without digit", "1<"},
    {"two prefixes -+", "Q-+1"},
    {"two prefixes +-", "Q+-1"},
    {"G in downward mode", "Q@G"},
    {"G after -", "Q-G"},
    {"a third accidental", "Q1###"},
    {"a space before an accidental", "Q1 #"},
    {"a mark after a duration", "S\""},
    {"W:..", "W:..1"},
    {"a colon after a dot", "Q.:1"},
    {"K without sign", "K31"},
    {"J..T without digit", "JAT"},
    {"J with X", "JAX1"},
    {"NX", "NX1"},
    {"YQ", "YQ1"},
    {"ZZ with nine R", "ZZRRRRRRRRR1"},
    {"an error after a merged bar", "Q1M 2M 3!"},
    {"an error in the last Pattern", "Q1P Q2P Q3=00"},
    {"an id given twice", "Q1P01 1P01 1"},
    {"an id given again after R", "Q1P01 1R01 P01 1"},
    {"R of id 0", "Q1P 1R00"},
    {"R of an unknown id", "Q1P01 1R02"},
    {"R with one hex digit at the end", "Q1P01 1R0"},
    {"P with a non-hex mark", "Q1PX1"},
};

// Where any score that does not compile will do.
inline const std::string badScore{failingScores[0].text};

} // namespace trv

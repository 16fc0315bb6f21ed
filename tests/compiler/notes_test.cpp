// Notes, rests, durations, voices, repeats, comments and articulation marks: the voice events
// that the command loop collects before any merge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/handlers.h"
#include "score_helpers.h"

using namespace trv;

namespace {

// Checks which voice events the command loop writes for a score text, before a merge turns them
// into Rows. The tests feed short texts to Read and inspect the context: the note length, the
// voice lists with their events, and the current voice. The cases of a table share one score state
// and release its arena after each text, and their expected values rely on every text starting
// with the default settings and empty lists.
constexpr int32_t rest = 0x70;
// Lies outside both tick counts and note codes, so one column can hold either a result or an
// expected compile error.
constexpr int32_t failed = -1;

class NotesTest : public ::testing::Test {
protected:
    void SetUp() override { score = MakeScoreState(); }
    void TearDown() override { FreeScoreState(&score); }
    // False means a compile error. The tests then look at nothing in the context, because the text
    // was not read to its end.
    bool Read(const std::string& text) { return ReadStatements(score.context, text); }
    ScoreState score;
};

struct DurationCase {
    const char* text;
    int32_t ticks; // failed: compile error
};

// The colon takes two thirds of the letter's length and must come before the dots. Each dot adds
// half of the previous step, starting from the undotted letter and not from the triplet: Q:. is 32
// + 24 = 56, H.. is 96 + 48 + 24 = 168. Halves round down, so X. is 3 + 1 = 4 and further dots add
// nothing. W. would be 288 and W:.. 272, too much for 8 bits, and both fail while W:. passes with
// 224.
TEST_F(NotesTest, DurationLettersWithTripletsAndDots) {
    // A tab or line break inside a duration is skipped, but a space ends it, which leaves the
    // colon of "Q :" as an unknown statement.
    const DurationCase cases[] = {
        {"W", 192}, {"H", 96}, {"Q", 48}, {"I", 24}, {"S", 12}, {"T", 6}, {"X", 3},
        {"W:", 128}, {"W:.", 224}, {"H..", 168}, {"Q.", 72}, {"Q:", 32}, {"Q:.", 56},
        {"S:", 8}, {"T:", 4}, {"X.", 4}, {"X..", 4}, {"X:", 2}, {"X.....", 4}, {"q:.", 56},
        {"I\t:\n.", 28},
        {"W.", failed}, {"W:..", failed}, {"Q::", failed}, {"Q.:", failed}, {"Q :", failed},
    };
    for (const DurationCase& c : cases) {
        bool read = Read(c.text);
        int32_t ticks = read ? score.context->noteLength : failed;
        EXPECT_EQ(ticks, c.ticks) << c.text;
        ReleaseAll(score.context->arena);
    }
}

struct EventCase {
    const char* name;
    const char* text;
    // Each entry is a length in ticks followed by a note code.
    std::vector<EventView> voice1; // events of voice 1
};

// The digit after a closing parenthesis counts the extra passes, so (1)3 plays four times. Only
// one start is remembered: in (1(2)1)1 the inner parenthesis replaces the outer start, the 2 is
// repeated once, and the outer end then finds nothing to repeat. The digit is consumed in that
// case too, as in )51.
TEST_F(NotesTest, EventsTakeLengthAtTheTimeOfWriting) {
    const EventCase cases[] = {
        {"notes before any duration last one tick", "12", {{1, 1}, {1, 2}}},
        {"the symbol ending a duration is read again", "Q1I2", {{48, 1}, {24, 2}}},
        {"a rest is code 0x70", "S$", {{12, rest}}},
        {"repeat (1)3 reads the body four times", "(1)3", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
        {"repeat (1)0 reads the body once", "(1)0", {{1, 1}}},
        {"inner repeat re-arms, outer does nothing", "(1(2)1)1", {{1, 1}, {1, 2}, {1, 2}}},
        {"a lone )5 reads its digit only", ")51", {{1, 1}}},
        {"a ( without ) does nothing", "(12", {{1, 1}, {1, 2}}},
        {"a repeat replays durations too", "(Q1I2)1",
         {{48, 1}, {24, 2}, {48, 1}, {24, 2}}},
        {"a comment runs to the line end", "1/ 2 3\r\n4", {{1, 1}, {1, 4}}},
        {"a tab ends a comment", "/ x\tDEF", {{1, 13}, {1, 14}, {1, 15}}},
        {"a high byte ends a comment", "/x\xE9" "5", {{1, 5}}},
        {"a comment at the very end", "1/", {{1, 1}}},
    };
    for (const EventCase& c : cases) {
        ASSERT_TRUE(Read(c.text)) << c.name;
        EXPECT_EQ(EventsOf(score.context, 1), c.voice1) << c.name;
        ReleaseAll(score.context->arena);
    }
}

// A voice number is a single digit, so V32 means voice 3 followed by note 2. The level belongs to
// the voice and is copied into each event as it is written, which is why a later L0 leaves the
// first event of voice 3 at 2.
TEST_F(NotesTest, VoiceSelectsTheListAndLevelIsTakenPerEvent) {
    ASSERT_TRUE(Read("1V32L0V3 4V01"));
    EXPECT_EQ(EventsOf(score.context, 1), (std::vector<EventView>{{1, 1}}));
    EXPECT_EQ(EventsOf(score.context, 3), (std::vector<EventView>{{1, 2}, {1, 4}}));
    EXPECT_EQ(EventsOf(score.context, 0), (std::vector<EventView>{{1, 1}}));
    const VoiceList& voice3 = score.context->voiceLists[3];
    EXPECT_EQ(voice3.events[0].level, 2);  // written before L0
    EXPECT_EQ(voice3.events[1].level, 62); // after L0
    EXPECT_EQ(score.context->voiceLists[0].events[0].level, 2); // L addressed voice 3 only
    EXPECT_EQ(score.context->currentVoice, 0);
}

struct CodeCase {
    const char* name;
    const char* text; // one note
    // Low four bits for the degree, 0x80 for downward, 0x60 for percussion.
    int32_t code;     // failed: compile error
};

// Degree G is 16 and leaves the low four bits at 0, so plain 0 is stored as downward 0 (0x80) to
// stay distinct from G (0x00). Downward and percussion have no code for G, and there it fails. A +
// or - overrides the mode for one note and must be followed by the degree at once; percussion 0
// combines both marks, 0x80 + 0x60 = 0xE0.
TEST_F(NotesTest, NoteCodesFromModePrefixAndDegree) {
    const CodeCase cases[] = {
        {"plain 0", "0", 0x80},          {"plain 1", "1", 0x01},          {"plain F", "F", 0x0F},
        {"plain G", "G", 0x00},          {"plain lower c", "c", 0x0C},    {"lower g", "g", 0x00},
        {"lower g downward", "@g", failed}, {"lower g after +", "+g", 0x00},
        {"downward 0", "@0", 0x80},      {"downward 5", "@5", 0x85},      {"downward G", "@G", failed},
        {"percussion 0", "_0", 0xE0},    {"percussion 5", "_5", 0x65},    {"percussion G", "_G", failed},
        {"+ in plain", "+3", 0x03},      {"+ downward", "@+3", 0x03},     {"+ percussion", "_+3", 0x03},
        {"+0", "_+0", 0x80},             {"+G plain", "+G", 0x00},        {"+G downward", "@+G", 0x00},
        {"+G percussion", "_+G", 0x00},
        {"- in plain", "-3", 0x83},      {"- percussion", "_-3", 0x83},   {"-0", "-0", 0x80},
        {"-G", "-G", failed},            {"-G downward", "@-G", failed},
        {"mode * after @", "@*G", 0x00},
        {"two prefixes -+", "-+1", failed}, {"two prefixes +-", "+-1", failed},
        {"two prefixes ++", "++1", failed}, {"prefix at end", "-", failed},
        {"prefix then space", "+ 1", failed}, {"H is a duration, not a degree", "-H", failed},
        {"unknown symbol", "!", failed}, {"lone accidental", "#", failed},
        {"lone mark", "\"", failed},      {"byte 0x7F", "\x7F", failed},
        {"duration mark alone", ":", failed}, {"bracket", "[", failed},
    };
    for (const CodeCase& c : cases) {
        bool read = Read(c.text);
        int32_t code = failed;
        if (read) {
            // Makes sure that the text gave exactly one event before its code is read.
            ASSERT_EQ(score.context->voiceLists[1].count, 1) << c.name;
            code = score.context->voiceLists[1].events[0].code;
        }
        EXPECT_EQ(code, c.code) << c.name;
        ReleaseAll(score.context->arena);
    }
}

// Up to two marks are added up, with # as +1, & as -1 and % as 0, so their order does not matter.
// The sums 0, +1, +2, -1 and -2 become 0x10 to 0x50 in that order, and no mark at all leaves the
// bits at 0. An explicit natural is thus different from no mark: 1#& gives 0x11, not 0x01.
TEST_F(NotesTest, AccidentalsSumOneOrTwoMarks) {
    const CodeCase cases[] = {
        {"none", "1", 0x01},      {"%", "1%", 0x11},       {"%%", "1%%", 0x11},
        {"#&", "1#&", 0x11},      {"&#", "1&#", 0x11},     {"#", "1#", 0x21},
        {"#%", "1#%", 0x21},      {"%#", "1%#", 0x21},     {"##", "1##", 0x31},
        {"&", "1&", 0x41},        {"&%", "1&%", 0x41},     {"%&", "1%&", 0x41},
        {"&&", "1&&", 0x51},      {"downward flat", "@2&", 0xC2},
        {"marks across a line break", "1#\n#", 0x31},
        {"third mark", "1###", failed}, {"space before the mark", "1 #", failed},
        {"mark after a rest", "$#", failed},
        // In percussion mode the bits land on 0x60: +1 and -1 keep percussion, 0 and +-2 rest.
        {"percussion #", "_1#", 0x61},   {"percussion #%", "_1#%", 0x61}, {"percussion %#", "_1%#", 0x61},
        {"percussion &", "_1&", 0x61},   {"percussion &%", "_1&%", 0x61}, {"percussion %&", "_1%&", 0x61},
        {"percussion %", "_1%", 0x71},   {"percussion %%", "_1%%", 0x71}, {"percussion #&", "_1#&", 0x71},
        {"percussion &#", "_1&#", 0x71}, {"percussion ##", "_1##", 0x71}, {"percussion &&", "_1&&", 0x71},
    };
    for (const CodeCase& c : cases) {
        bool read = Read(c.text);
        // Takes the first event without checking the count, so a text expected to compile must
        // write a note to voice 1.
        int32_t code = read ? score.context->voiceLists[1].events[0].code : failed;
        EXPECT_EQ(code, c.code) << c.name;
        ReleaseAll(score.context->arena);
    }
}

struct WrittenEvent {
    int32_t duration;
    int32_t level;
    int32_t code;
    // Lets the test compare whole vectors, so a missing or extra event fails as well as a wrong
    // value.
    bool operator==(const WrittenEvent&) const = default;
};

struct SettingCase {
    const char* name;
    const char* text;
    // The list to inspect, which need not be the voice addressed at the end of the text.
    int32_t voice;
    std::vector<WrittenEvent> events; // of that voice
};

// The length, level and list an event goes to are kept aside while the loop reads notes: every
// statement that changes one of them must reach the next event, whether the loop reads it
// itself or hands it to a handler.
TEST_F(NotesTest, EachEventTakesTheSettingsInForceWhenWritten) {
    // A bar line changes the voice but not the length: in "V3L0Q1M 2" the note after M goes to
    // voice 1 with its level 2 and still lasts 48 ticks. The level 62 from L0 stays with voice 3,
    // whose list the bar line has emptied.
    const SettingCase cases[] = {
        {"a level between notes", "Q1L0 2", 1, {{48, 2, 1}, {48, 62, 2}}},
        {"a level right after a note", "Q1LF2", 1, {{48, 2, 1}, {48, 2, 2}}},
        {"a voice takes its own level", "L0Q1V2 3", 2, {{48, 2, 3}}},
        {"back to a voice and its level", "L0Q1V2 3V1 4", 1, {{48, 62, 1}, {48, 62, 4}}},
        {"a bar line returns to voice 1", "V3L0Q1M 2", 1, {{48, 2, 2}}},
        {"a bar line empties the lists", "V3L0Q1M 2", 3, {}},
        {"a duration right after a note", "Q1I2", 1, {{48, 2, 1}, {24, 2, 2}}},
        {"a duration after a rest", "Q$I$", 1, {{48, 2, rest}, {24, 2, rest}}},
        {"a directive between notes", "Q1=80 2", 1, {{48, 2, 1}, {48, 2, 2}}},
        {"a repeat reads the setting again", "(Q1)1I2", 1, {{48, 2, 1}, {48, 2, 1}, {24, 2, 2}}},
        {"a repeat across voices", "(V2Q1V3 2)1 3", 3, {{48, 2, 2}, {48, 2, 2}, {48, 2, 3}}},
        {"lower-case statements", "q1v2l0i3", 2, {{24, 62, 3}}},
        {"a split rest takes the level", "S1'L0 2", 1, {{11, 2, 1}, {1, 2, rest}, {12, 62, 2}}},
        {"a split right before a voice", "S1'V2 3", 1, {{11, 2, 1}, {1, 2, rest}}},
        {"a mode between notes", "Q1_2*3", 1, {{48, 2, 1}, {48, 2, 0x62}, {48, 2, 3}}},
    };
    for (const SettingCase& c : cases) {
        ASSERT_TRUE(Read(c.text)) << c.name;
        const VoiceList& list = score.context->voiceLists[c.voice];
        std::vector<WrittenEvent> events;
        // Only entries below the count are events; the list has spare room behind them.
        for (int32_t i = 0; i < list.count; ++i) {
            const VoiceEvent& event = list.events[i];
            events.push_back({event.duration, event.level, event.code});
        }
        EXPECT_EQ(events, c.events) << c.name;
        ReleaseAll(score.context->arena);
    }
}

struct SplitCase {
    const char* name;
    const char* text;
    std::vector<EventView> voice1;
};

// A mark shortens the event just written and appends a rest, so the total length stays the same.
// The rest takes 2 ticks for ", 1 for ', half for a comma and a quarter for a semicolon, rounded
// down. Nothing is split if either part would be 0: a semicolon on 3 ticks gives no rest, and "
// needs at least 3. In percussion mode " and ' instead fix the sounding part at 2 or 1 ticks, and
// the mode decides this, not the note's code, as _S+1" shows.
TEST_F(NotesTest, ArticulationMarksSplitOffARest) {
    const SplitCase cases[] = {
        {"\" after S", "S1\"", {{10, 1}, {2, rest}}},
        {"' after S", "S1'", {{11, 1}, {1, rest}}},
        {", after Q", "Q1,", {{24, 1}, {24, rest}}},
        {"; after Q", "Q1;", {{36, 1}, {12, rest}}},
        {", after X rounds the rest down", "X1,", {{2, 1}, {1, rest}}},
        {"; after X does nothing", "X1;", {{3, 1}}},
        {"\" with length 2 does nothing", "X:1\"", {{2, 1}}},
        {"\" with length 3 applies", "X1\"", {{1, 1}, {2, rest}}},
        {"' with length 1 does nothing", "1'", {{1, 1}}},
        {", with length 1 does nothing", "1,", {{1, 1}}},
        {"; with length 4 applies", "T:1;", {{3, 1}, {1, rest}}},
        {"percussion \" keeps the hit short", "_S1\"", {{2, 0x61}, {10, rest}}},
        {"percussion ' keeps the hit short", "_S1'", {{1, 0x61}, {11, rest}}},
        {"percussion mode reverses a prefixed note", "_S+1\"", {{2, 0x01}, {10, rest}}},
        {"percussion , splits as usual", "_Q1,", {{24, 0x61}, {24, rest}}},
        {"a rest splits into two rests", "S$\"", {{10, rest}, {2, rest}}},
        {"the mark follows accidentals", "S1#'", {{11, 0x21}, {1, rest}}},
        {"one mark only", "S1'2", {{11, 1}, {1, rest}, {12, 2}}},
    };
    for (const SplitCase& c : cases) {
        ASSERT_TRUE(Read(c.text)) << c.name;
        EXPECT_EQ(EventsOf(score.context, 1), c.voice1) << c.name;
        ReleaseAll(score.context->arena);
    }
    EXPECT_FALSE(Read("S\"")) << "a mark must follow a note or rest";
    EXPECT_FALSE(Read("S1''")) << "a second mark starts a statement";
}

struct GrowthCase {
    int32_t notes;
    // Room in entries after reading, always a multiple of 64.
    int32_t capacity;
};

// A list grows once its count reaches the capacity less 3, which keeps room for a note and the
// rest split from it. The 61st note therefore takes 64 to 128 and the 125th takes 128 to 192. For
// 300 notes growth comes at 61, 125, 189 and 253, ending at 320.
TEST_F(NotesTest, ListsGrowBy64AndLoseNoEvent) {
    const GrowthCase cases[] = {{60, 64}, {61, 128}, {124, 128}, {125, 192}, {300, 320}};
    for (const GrowthCase& c : cases) {
        std::string text;
        for (int32_t i = 0; i < c.notes; ++i) {
            // Digits 1 to 9 have codes equal to their value. A cycle of 9 does not divide 64, so
            // events displaced by one growth step would show the wrong code.
            text += static_cast<char>('1' + i % 9);
        }
        ASSERT_TRUE(Read(text)) << c.notes;
        const VoiceList& list = score.context->voiceLists[1];
        EXPECT_EQ(list.capacity, c.capacity) << c.notes;
        ASSERT_EQ(list.count, c.notes);
        for (int32_t i = 0; i < c.notes; ++i) {
            EXPECT_EQ(list.events[i].code, 1 + i % 9) << c.notes << " event " << i;
        }
        // The room behind the events is zero-filled, as the growth asks.
        for (int32_t i = c.notes; i < list.capacity; ++i) {
            EXPECT_EQ(list.events[i].duration, 0) << c.notes << " entry " << i;
        }
        ReleaseAll(score.context->arena);
    }
}

// Each pass adds two events, which means the count can step past the growth limit within one note.
// The result is 120 events in a list that has grown to 128, since the next limit is 125.
TEST_F(NotesTest, SplitsNearTheEndOfTheListStayInsideIt) {
    // 60 notes each splitting off a rest: the lists grow whenever a note reaches capacity - 3.
    std::string text = "S";
    for (int32_t i = 0; i < 60; ++i) {
        text += "1'";
    }
    ASSERT_TRUE(Read(text));
    const VoiceList& list = score.context->voiceLists[1];
    ASSERT_EQ(list.count, 120);
    // The spare entries must remain even though the last addition was a split-off rest and not a
    // note.
    EXPECT_GE(list.capacity - list.count, 3);
    // The final pair shows that the last split went to the right place: 12 ticks became 11 for the
    // note at 118 and a rest at 119.
    EXPECT_EQ(list.events[119].code, rest);
    EXPECT_EQ(list.events[118].duration, 11);
}

} // namespace

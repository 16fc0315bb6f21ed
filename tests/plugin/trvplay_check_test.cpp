// trvplay check as a score writer runs it: several scores in one call, each answered in the
// form compilers use, with the source line and a caret, and the exit status.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temporary_scores.h"

using namespace trv;

namespace {

const std::string playerPath = TRV_BINARY_DIR "/bin/trvplay";

struct CheckRun {
    int32_t status;
    std::vector<std::string> out; // lines of standard output
    std::string err;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs trvplay check with the arguments (each quoted), an environment prefix and a file as
// standard input.
CheckRun RunCheck(const std::vector<std::string>& arguments, const std::string& environment = "",
                  const std::string& input = "/dev/null") {
    std::string out = TemporaryScoreFolder() + "/check.out";
    std::string err = TemporaryScoreFolder() + "/check.err";
    std::string line = environment + " '" + playerPath + "' check";
    for (const std::string& argument : arguments) {
        line += " '" + argument + "'";
    }
    int raw = std::system((line + " >'" + out + "' 2>'" + err + "' <'" + input + "'").c_str());
    return CheckRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Lines(ReadWhole(out)), ReadWhole(err)};
}

TEST(Check, ReportsEveryScoreOfOneCallInTurn) {
    std::string good = WriteTemporaryScore("Q1\n", "good.trv");
    std::string bad = WriteTemporaryScore("Q1\r\nQ2 V x\r\n", "bad.trv");
    std::string trap = WriteTemporaryScore("Q1 M>2 4\n", "trap.trv");
    std::string missing = TemporaryScoreFolder() + "/missing.trv";
    CheckRun run = RunCheck({good, bad, missing, trap});
    EXPECT_EQ(run.status, 1) << "one score failed";
    const std::vector<std::string> expected = {
        good + ": ok, 700 ms (0:00.700), 1 voice sounding, 1 Pattern defined, 1 bar as written",
        bad + ":2:5: error: expected a hex digit (0-9, A-F) after 'V', found ' '; an argument "
              "follows its letter directly, without a space",
        "    Q2 V x",
        "        ^",
        trap + ":1:5: warning: 'M' takes '>2' for part of its bar number 'M>2', so it is "
               "ignored; leave a space between a bar number and what follows it",
        "    Q1 M>2 4",
        "        ^",
        trap + ": ok, 1401 ms (0:01.401), 1 voice sounding, 1 Pattern defined, 2 bars as written",
    };
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "trvplay: " + missing + ": No such file or directory\n")
        << "the reason the other commands give";
}

TEST(Check, WarningsAloneDoNotFail) {
    CheckRun run = RunCheck({WriteTemporaryScore("1 2\n"), WriteTemporaryScore("Q =120 1\n")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.size(), 8u) << "two warnings with their lines and carets, two ok lines";
    EXPECT_TRUE(run.err.empty());
}

// -W error fails a score with warnings, -w leaves them out, --notes adds the tie notes; a bad
// value of -W is a usage error.
TEST(Check, WarningOptionsDecideWhatIsShownAndWhatFails) {
    std::string warned = WriteTemporaryScore("Q 4 4 =120 1\n");
    struct Case {
        std::vector<std::string> options;
        int32_t status;
        std::vector<std::string> severities; // of the lines with a place, in order
    };
    const Case cases[] = {
        {{}, 0, {"warning", "warning"}},
        {{"-Werror"}, 1, {"warning", "warning"}},
        {{"-W", "error"}, 1, {"warning", "warning"}},
        {{"-w"}, 0, {}},
        {{"-w", "-Werror"}, 0, {}},
        {{"--notes"}, 0, {"note", "warning", "warning"}},
        {{"--notes", "-w"}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.push_back(warned);
        CheckRun run = RunCheck(arguments);
        EXPECT_EQ(run.status, c.status) << c.options.size();
        std::vector<std::string> severities;
        for (const std::string& line : run.out) {
            size_t at = line.find(": ", warned.size());
            if (line.rfind(warned + ":1:", 0) == 0 && at != std::string::npos) {
                severities.push_back(line.substr(at + 2, line.find(':', at + 2) - at - 2));
            }
        }
        EXPECT_EQ(severities, c.severities) << run.out.size();
        EXPECT_EQ(run.out.back().rfind(warned + ": ok, ", 0), 0u);
    }
    CheckRun wrong = RunCheck({"-Wall", warned});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("-W takes 'error'"), std::string::npos) << wrong.err;
}

// Every byte is a column, as the reader counts them: a tab shows as a space and a byte above
// 0x7F as '?', so the caret stands under the symbol.
TEST(Check, TheCaretStandsUnderTheColumnPastInvisibleBytes) {
    std::string path = WriteTemporaryScore("\tQ1 \xC3\xA9V\t!\n");
    CheckRun run = RunCheck({path});
    ASSERT_EQ(run.out.size(), 6u) << "the warning about the bytes above 0x7F, then the error";
    EXPECT_EQ(run.out[0].substr(0, path.size() + 15), path + ":1:5: warning: ");
    EXPECT_EQ(run.out[1], "     Q1 ??V !");
    EXPECT_EQ(run.out[2], "        ^");
    EXPECT_EQ(run.out[3].substr(0, path.size() + 6), path + ":1:9: ");
    EXPECT_EQ(run.out[4], "     Q1 ??V !");
    EXPECT_EQ(run.out[5], "            ^");
}

// A line too long to show is cut around the caret.
TEST(Check, ALongLineIsShownAroundTheCaret) {
    std::string notes;
    for (int32_t i = 0; i < 100; i++) {
        notes += "1 ";
    }
    std::string path = WriteTemporaryScore("Q " + notes + "V x " + notes + "\n");
    CheckRun run = RunCheck({path});
    ASSERT_EQ(run.out.size(), 3u);
    EXPECT_EQ(run.out[0].substr(0, path.size() + 7), path + ":1:204:");
    size_t caret = run.out[2].find('^');
    ASSERT_NE(caret, std::string::npos);
    EXPECT_EQ(run.out[1].substr(caret - 1, 3), "V x");
    EXPECT_LT(run.out[1].size(), 140u);
    EXPECT_EQ(run.out[1].substr(0, 7), "    ...");
}

TEST(Check, TheLengthCountsMinutesAndFromAnHourOnHours) {
    CheckRun run = RunCheck({WriteTemporaryScore("NT W 1 W 2 W 3\n", "long.trv"),
                             WriteTemporaryScore("NT ( W 1 W 2 W 3 W 1 W 2 W 3 W 1 W 2 W 3 W 1 W 2 W 3 )F\n", "hours.trv")});
    ASSERT_EQ(run.out.size(), 2u);
    EXPECT_NE(run.out[0].find(": ok, 67291 ms (1:07.291), 1 voice sounding, 1 Pattern defined, "
                              "1 bar as written"),
              std::string::npos)
        << run.out[0];
    // 16 passes of 4 x 67,291 ms: 71 minutes and more, shown with the hours.
    EXPECT_NE(run.out[1].find(" ms (1:11:"), std::string::npos) << run.out[1];
}

TEST(Check, AScoreOfNoLengthFailsWithoutAPosition) {
    std::string path = WriteTemporaryScore("/ nothing but a comment\n");
    CheckRun run = RunCheck({path});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.out.size(), 1u);
    EXPECT_EQ(run.out[0].substr(0, path.size() + 9), path + ": error: ");
}

// check uses the compiler built into trvplay and loads no plug-in.
TEST(Check, NeedsNoPlugIn) {
    CheckRun run = RunCheck({WriteTemporaryScore("Q1\n")}, "TRVPLAY_PLUGIN=/nonexistent/in_trv.so");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(Check, ReadsAScoreFromStandardInputUnderTheNameDash) {
    CheckRun run = RunCheck({"-"}, "", WriteTemporaryScore("Q1 V x\n"));
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.out.size(), 3u);
    EXPECT_EQ(run.out[0].substr(0, 12), "-:1:5: error");
}

TEST(Check, WithoutScoresIsBadUsage) {
    CheckRun run = RunCheck({});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("trvplay: check: needs at least one score"), std::string::npos)
        << run.err;
}

} // namespace

// `trvplay play` on a terminal, in a tmux session of the tests' own: keys are sent to the pane
// and the status line is read from it. Every run records the terminal's settings before and
// after the player, which must match however it ended.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "play_helpers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(20);

bool TmuxAvailable() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// One player run in a detached tmux session on a server of its own.
struct TerminalRun {
    std::string name;     // the session and the tmux server socket
    std::string directory;
    std::string played;   // what the test card played
    std::string finalScreen; // the pane once the player had ended
};

std::string Tmux(const TerminalRun& run, const std::string& arguments) {
    return "tmux -L " + run.name + " " + arguments;
}

// The pane runs a shell line: settings, the player, its status, settings again. options go
// after the scores, and input, when given, is the player's standard input.
TerminalRun StartInTerminal(const std::string& name, const std::vector<std::string>& scores,
                            const std::string& cardOptions = "", const std::string& options = "",
                            const std::string& input = "") {
    TerminalRun run{"trvplay-test-" + std::to_string(getpid()) + "-" + name,
                    TestDirectory() + "/" + name, "", ""};
    fs::remove_all(run.directory);
    fs::create_directories(run.directory);
    run.played = run.directory + "/played.raw";
    // The player runs in the pane's foreground with its process id in a file, for signals.
    std::string player = "sh -c " + Quoted("echo $$ >\"$0\"; exec \"$@\"") + " " +
                         Quoted(run.directory + "/pid") + " env ALSA_CONFIG_PATH=" +
                         Quoted(TRV_TEST_ALSA_CONFIG) + " " + Quoted(playerPath) + " play";
    for (const std::string& score : scores) {
        player += " " + Quoted(score);
    }
    player += " --device " + Quoted(FakeCardDevice(run.played, cardOptions)) + options;
    player += input.empty() ? "" : " <" + Quoted(input);
    std::string d = run.directory;
    std::string line = "stty -a >" + Quoted(d + "/before") + "; " + player + " 2>" +
                       Quoted(d + "/err") + "; echo $? >" + Quoted(d + "/status.part") +
                       "; stty -a >" + Quoted(d + "/after") + "; mv " +
                       Quoted(d + "/status.part") + " " + Quoted(d + "/status") + "; sleep 60";
    std::string command = Tmux(run, "new-session -d -s play -x 100 -y 5 " + Quoted(line));
    EXPECT_EQ(std::system(command.c_str()), 0);
    return run;
}

std::string Screen(const TerminalRun& run) {
    std::string file = run.directory + "/screen";
    std::system((Tmux(run, "capture-pane -p -t play") + " >" + Quoted(file)).c_str());
    return ReadText(file);
}

void SendKeys(const TerminalRun& run, const std::string& keys) {
    std::system(Tmux(run, "send-keys -t play " + keys).c_str());
}

// Waits until the screen satisfies the check; false when it never did.
bool ScreenShows(const TerminalRun& run, const std::function<bool(const std::string&)>& check) {
    Clock::time_point deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (check(Screen(run))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ScreenHas(const TerminalRun& run, const std::string& text) {
    return ScreenShows(run, [&](const std::string& screen) {
        return screen.find(text) != std::string::npos;
    });
}

void EndSession(const TerminalRun& run) {
    std::system((Tmux(run, "kill-server") + " 2>/dev/null").c_str());
}

// The player's exit status once it has ended, with the screen it left; the session is closed.
int32_t FinishedStatus(TerminalRun* run) {
    Clock::time_point deadline = Clock::now() + patience;
    while (!fs::exists(run->directory + "/status") && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string status = ReadText(run->directory + "/status");
    run->finalScreen = Screen(*run);
    EndSession(*run);
    return status.empty() ? -1 : std::atoi(status.c_str());
}

void ExpectTerminalRestored(const TerminalRun& run) {
    std::string before = ReadText(run.directory + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(ReadText(run.directory + "/after"), before);
}

class PlayOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
    // A test that stopped early leaves no session behind.
    void TearDown() override {
        for (const TerminalRun& run : runs) {
            EndSession(run);
        }
    }
    TerminalRun Start(const std::string& name, const std::vector<std::string>& scores,
                      const std::string& cardOptions = "", const std::string& options = "",
                      const std::string& input = "") {
        runs.push_back(StartInTerminal(name, scores, cardOptions, options, input));
        return runs.back();
    }
    std::vector<TerminalRun> runs;
};

TEST_F(PlayOnTerminal, StatusLineShowsTitleTimeAndProgressToTheEnd) {
    std::string score = WriteTextFile("status.trv", scaleScore);
    TerminalRun run = Start("status", {score});
    EXPECT_TRUE(ScreenHas(run, "status.trv  0:00 / 0:02  [---")) << Screen(run);
    EXPECT_TRUE(ScreenHas(run, "status.trv  0:01 / 0:02  [#")) << Screen(run);
    EXPECT_EQ(FinishedStatus(&run), 0);
    EXPECT_NE(run.finalScreen.find("status.trv  0:02 / 0:02  [##############################]"),
              std::string::npos);
    ExpectTerminalRestored(run);
    EXPECT_EQ(ReadBytes(run.played), RenderRaw(score));
    EXPECT_EQ(ReadText(run.directory + "/err"), "");
}

// Paused, the position stands and the card plays nothing; resumed, not a frame is missing.
TEST_F(PlayOnTerminal, SpacePausesAndResumesWithoutLosingAFrame) {
    struct Case {
        const char* name;
        const char* cardOptions;
    };
    const Case cases[] = {{"card that pauses", ""}, {"card without pause", ",PAUSE=0"}};
    std::string score = WriteTextFile("pause.trv", scaleScore);
    std::vector<uint8_t> reference = RenderRaw(score);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TerminalRun run = Start(std::string("pause") + test.cardOptions, {score},
                                          test.cardOptions);
        ASSERT_TRUE(ScreenHas(run, "0:01 / 0:02")) << Screen(run);
        SendKeys(run, "Space");
        ASSERT_TRUE(ScreenHas(run, "paused")) << Screen(run);
        size_t heard = ReadBytes(run.played).size();
        std::string shown = Screen(run);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_EQ(ReadBytes(run.played).size(), heard) << "nothing plays while paused";
        EXPECT_EQ(Screen(run), shown) << "the position stands";
        SendKeys(run, "Space");
        EXPECT_TRUE(ScreenShows(run, [](const std::string& screen) {
            return screen.find("paused") == std::string::npos;
        }));
        EXPECT_EQ(FinishedStatus(&run), 0);
        ExpectTerminalRestored(run);
        EXPECT_EQ(ReadBytes(run.played), reference);
    }
}

// The volume applies from some frame on, to every frame after it.
TEST_F(PlayOnTerminal, MinusLowersTheVolumeFromThenOn) {
    std::string score = WriteTextFile("volume.trv", scaleScore);
    TerminalRun run = Start("volume", {score});
    ASSERT_TRUE(ScreenHas(run, "0:00 / 0:02")) << Screen(run);
    SendKeys(run, "-- -");
    EXPECT_TRUE(ScreenHas(run, "vol 93%")) << Screen(run);
    EXPECT_EQ(FinishedStatus(&run), 0);
    std::vector<uint8_t> reference = RenderRaw(score);
    std::vector<uint8_t> played = ReadBytes(run.played);
    ASSERT_EQ(played.size(), reference.size());
    size_t samples = played.size() / 2;
    size_t change = samples;
    for (size_t index = 0; index < samples; index++) {
        int16_t made = static_cast<int16_t>(reference[2 * index] | reference[2 * index + 1] << 8);
        int16_t heard = static_cast<int16_t>(played[2 * index] | played[2 * index + 1] << 8);
        if (change == samples && heard != made) {
            change = index;
        }
        if (index >= change) {
            ASSERT_EQ(heard, made * 239 / 255) << "sample " << index;
        }
    }
    EXPECT_LT(change, samples) << "the volume changed";
}

TEST_F(PlayOnTerminal, NextSkipsToTheFollowingScore) {
    std::string first = WriteTextFile("first.trv", longScaleScore);
    std::string second = WriteTextFile("second.trv", "I2 S4 5 6 M\n");
    TerminalRun run = Start("next", {first, second});
    ASSERT_TRUE(ScreenHas(run, "first.trv  0:01 / 0:05")) << Screen(run);
    SendKeys(run, "n");
    EXPECT_TRUE(ScreenHas(run, "second.trv  0:00 / 0:00")) << Screen(run);
    EXPECT_EQ(FinishedStatus(&run), 0);
    ExpectTerminalRestored(run);
    std::vector<uint8_t> played = ReadBytes(run.played);
    std::vector<uint8_t> tail = RenderRaw(second);
    std::vector<uint8_t> start = RenderRaw(first);
    ASSERT_GT(played.size(), tail.size());
    std::vector<uint8_t> heardOfFirst(played.begin(), played.end() - tail.size());
    EXPECT_LT(heardOfFirst.size(), start.size()) << "the first score was cut short";
    EXPECT_TRUE(StartsWith(start, heardOfFirst));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), played.end() - tail.size()));
}

// q, Ctrl-C and a termination request end the playlist at once; the terminal is as it was.
TEST_F(PlayOnTerminal, QuitInterruptAndTerminateEndAtOnceAndRestoreTheTerminal) {
    struct Case {
        const char* name;
        const char* keys; // nullptr: SIGTERM is sent instead
        int32_t status;
    };
    const Case cases[] = {{"quit", "q", 0}, {"interrupt", "C-c", 130}, {"terminate", nullptr, 143}};
    std::string score = WriteTextFile("quit.trv", longScaleScore);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TerminalRun run = Start(test.name, {score, score});
        ASSERT_TRUE(ScreenHas(run, "quit.trv  0:01 / 0:05")) << Screen(run);
        if (test.keys != nullptr) {
            SendKeys(run, test.keys);
        } else {
            kill(std::atoi(ReadText(run.directory + "/pid").c_str()), SIGTERM);
        }
        EXPECT_EQ(FinishedStatus(&run), test.status);
        ExpectTerminalRestored(run);
        std::vector<uint8_t> played = ReadBytes(run.played);
        std::vector<uint8_t> whole = RenderRaw(score);
        EXPECT_LT(played.size(), whole.size());
        EXPECT_TRUE(StartsWith(whole, played));
    }
}

// Ctrl-Z hands the shell its terminal as it was; in the background the player goes on playing
// and leaves the terminal alone; fg gives it the keys again.
TEST_F(PlayOnTerminal, StoppedAndContinuedTheTerminalChangesHands) {
    std::string score = WriteTextFile("stopped.trv", longScaleScore);
    TerminalRun run{"trvplay-test-" + std::to_string(getpid()) + "-stopped",
                    TestDirectory() + "/stopped", TestDirectory() + "/stopped/played.raw", ""};
    runs.push_back(run);
    fs::remove_all(run.directory);
    fs::create_directories(run.directory);
    std::string d = run.directory;
    std::string shell = "env ALSA_CONFIG_PATH=" + Quoted(TRV_TEST_ALSA_CONFIG) +
                        " PS1='$ ' bash --norc --noprofile -i";
    ASSERT_EQ(std::system(Tmux(run, "new-session -d -s play -x 100 -y 20 " + Quoted(shell)).c_str()),
              0);
    std::string player = "stty -a >" + Quoted(d + "/before") + "; " + Quoted(playerPath) +
                         " play " + Quoted(score) + " --device " +
                         Quoted(FakeCardDevice(run.played));
    SendKeys(run, Quoted(player) + " Enter");
    ASSERT_TRUE(ScreenHas(run, "stopped.trv  0:01 / 0:05")) << Screen(run);
    SendKeys(run, "C-z");
    ASSERT_TRUE(ScreenHas(run, "Stopped")) << Screen(run);
    SendKeys(run, Quoted("stty -a >" + Quoted(d + "/stopped") + "; bg") + " Enter");
    ASSERT_TRUE(ScreenHas(run, "stopped.trv  0:02 / 0:05")) << "plays in the background";
    SendKeys(run, Quoted("stty -a >" + Quoted(d + "/background") + "; fg") + " Enter");
    ASSERT_TRUE(ScreenHas(run, "stopped.trv  0:03 / 0:05")) << Screen(run);
    SendKeys(run, "q");
    // The shell's prompt back on the last line: the player has ended and read no more keys.
    ASSERT_TRUE(ScreenShows(run, [](const std::string& screen) {
        size_t end = screen.find_last_not_of("\n ");
        return end != std::string::npos && screen.compare(end, 2, "$\n") == 0 &&
               (end == 0 || screen[end - 1] == '\n');
    })) << Screen(run);
    SendKeys(run, Quoted("echo $? >" + Quoted(d + "/status.part") + "; stty -a >" +
                         Quoted(d + "/after") + "; mv " + Quoted(d + "/status.part") + " " +
                         Quoted(d + "/status")) +
                      " Enter");
    EXPECT_EQ(FinishedStatus(&run), 0) << run.finalScreen;
    std::string before = ReadText(d + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(ReadText(d + "/stopped"), before);
    EXPECT_EQ(ReadText(d + "/background"), before);
    EXPECT_EQ(ReadText(d + "/after"), before);
    std::vector<uint8_t> whole = RenderRaw(score);
    std::vector<uint8_t> played = ReadBytes(run.played);
    EXPECT_LT(played.size(), whole.size()) << "q ended it";
    EXPECT_TRUE(StartsWith(whole, played));
}

// The score comes from standard input; the keys still come from the terminal.
TEST_F(PlayOnTerminal, KeysComeFromTheTerminalWhenTheScoreIsOnStandardInput) {
    std::string score = WriteTextFile("input.trv", longScaleScore);
    TerminalRun run = Start("input", {"-"}, "", "", score);
    ASSERT_TRUE(ScreenHas(run, "-  0:01 / 0:05")) << Screen(run);
    SendKeys(run, "Space");
    EXPECT_TRUE(ScreenHas(run, "paused")) << Screen(run);
    SendKeys(run, "q");
    EXPECT_EQ(FinishedStatus(&run), 0);
    ExpectTerminalRestored(run);
    std::vector<uint8_t> played = ReadBytes(run.played);
    std::vector<uint8_t> whole = RenderRaw(score);
    EXPECT_LT(played.size(), whole.size()) << "q ended it";
    EXPECT_TRUE(StartsWith(whole, played));
}

// n and p move through the list, whose place the status line shows; h and ? list the keys.
TEST_F(PlayOnTerminal, PreviousGoesBackHelpListsTheKeysAndThePlaceShows) {
    std::string first = WriteTextFile("one.trv", longScaleScore);
    std::string second = WriteTextFile("two.trv", longScaleScore);
    TerminalRun run = Start("previous", {first, second});
    ASSERT_TRUE(ScreenHas(run, "1/2  one.trv  0:00 / 0:05")) << Screen(run);
    SendKeys(run, "n");
    ASSERT_TRUE(ScreenHas(run, "2/2  two.trv  0:00 / 0:05")) << Screen(run);
    SendKeys(run, "p");
    ASSERT_TRUE(ScreenHas(run, "1/2  one.trv  0:00 / 0:05")) << Screen(run);
    SendKeys(run, "p");
    ASSERT_TRUE(ScreenHas(run, "1/2  one.trv  0:01 / 0:05")) << "p on the first plays it again";
    for (const char* key : {"h", "?"}) {
        SendKeys(run, std::string("C-l ") + key);
        EXPECT_TRUE(ScreenHas(run, "n, p         next or previous score")) << Screen(run);
    }
    SendKeys(run, "q");
    EXPECT_EQ(FinishedStatus(&run), 0);
    ExpectTerminalRestored(run);
}

TEST_F(PlayOnTerminal, LoopPlaysTheListAgain) {
    std::string first = WriteTextFile("loop1.trv", "I0 1 M\n");
    std::string second = WriteTextFile("loop2.trv", "I2 3 M\n");
    TerminalRun run = Start("loop", {first, second}, "", " --loop");
    // Each score leaves its status line on the screen when it ends.
    auto shownTwice = [](const std::string& text) {
        return [text](const std::string& screen) {
            size_t first = screen.find(text);
            return first != std::string::npos &&
                   screen.find(text, first + text.size()) != std::string::npos;
        };
    };
    ASSERT_TRUE(ScreenShows(run, shownTwice("1/2  loop1.trv"))) << Screen(run);
    ASSERT_TRUE(ScreenShows(run, shownTwice("2/2  loop2.trv"))) << Screen(run);
    SendKeys(run, "q");
    EXPECT_EQ(FinishedStatus(&run), 0);
    std::vector<uint8_t> round = Joined(RenderRaw(first), RenderRaw(second));
    std::vector<uint8_t> played = ReadBytes(run.played);
    ASSERT_GT(played.size(), round.size());
    EXPECT_TRUE(StartsWith(played, Joined(round, RenderRaw(first))));
}

TEST_F(PlayOnTerminal, ATitleTooLongForTheTerminalEndsInAnEllipsis) {
    std::string name = std::string(120, 'x') + ".trv";
    std::string score = WriteTextFile(name, longScaleScore);
    TerminalRun run = Start("ellipsis", {score});
    EXPECT_TRUE(ScreenShows(run, [](const std::string& screen) {
        size_t times = screen.find("  0:01 / 0:05");
        return times != std::string::npos && times > 3 &&
               (screen.compare(times - 3, 3, "...") == 0 ||
                screen.compare(times - 3, 3, "\xE2\x80\xA6") == 0);
    })) << Screen(run);
    SendKeys(run, "q");
    EXPECT_EQ(FinishedStatus(&run), 0);
}

// Each version heard: the one before up to some frame, then the new one from that frame on, at
// a frame where a seek lands. The frame where the new version took over.
size_t TakeOverFrame(const std::vector<uint8_t>& played, const std::vector<uint8_t>& before,
                     const std::vector<uint8_t>& after) {
    for (uint64_t ms = 0; ms * 441 / 10 * pcmBytesPerFrame <= after.size(); ms++) {
        size_t from = ms * 441 / 10 * pcmBytesPerFrame;
        size_t tail = after.size() - from;
        if (tail > played.size()) {
            continue;
        }
        size_t head = played.size() - tail;
        bool tailMatches = std::equal(after.begin() + from, after.end(), played.begin() + head);
        bool headMatches = std::equal(played.begin(), played.begin() + head, before.begin());
        if (tailMatches && headMatches && head <= before.size()) {
            return from / pcmBytesPerFrame;
        }
    }
    return SIZE_MAX;
}

// Edit the score while it plays: a version that does not compile shows its first error and
// the one before plays on; the fix is played from the position reached.
TEST_F(PlayOnTerminal, WatchPlaysEachVersionThatCompilesFromThePositionReached) {
    std::string firstVersion = "/ eight notes\nQ0 1 2 3 4 5 6 7 M\n";
    std::string brokenVersion = "/ eight notes\nQ0 1 2 ] 4 5 6 7 M\n";
    std::string fixedVersion = "/ eight notes\nI2 Q0 1 2 3 4 5 6 7 M\n";
    std::string score = WriteTextFile("watched.trv", firstVersion);
    std::vector<uint8_t> before = RenderRaw(score);
    TerminalRun run = Start("watch", {score}, "", " --watch");
    ASSERT_TRUE(ScreenHas(run, "watched.trv  0:01 / 0:05")) << Screen(run);
    WriteTextFile("watched.trv", brokenVersion);
    ASSERT_TRUE(ScreenHas(run, "2:8: ")) << Screen(run);
    ASSERT_TRUE(ScreenHas(run, "watched.trv  0:02 / 0:05")) << "the version before plays on";
    EXPECT_TRUE(StartsWith(before, ReadBytes(run.played)));
    WriteTextFile("watched.trv", fixedVersion);
    ASSERT_TRUE(ScreenShows(run, [](const std::string& screen) {
        return screen.find("2:8: ") == std::string::npos;
    })) << Screen(run);
    EXPECT_EQ(FinishedStatus(&run), 0);
    ExpectTerminalRestored(run);
    std::vector<uint8_t> after = RenderRaw(score);
    std::vector<uint8_t> played = ReadBytes(run.played);
    size_t frame = TakeOverFrame(played, before, after);
    ASSERT_NE(frame, SIZE_MAX) << "the fixed version plays on from a frame of the one before";
    EXPECT_GE(frame, 2 * pcmSampleRate) << "from where it was, past 0:02";
    size_t newFrames = after.size() / pcmBytesPerFrame - frame;
    size_t heardBefore = played.size() / pcmBytesPerFrame - newFrames;
    EXPECT_LE(heardBefore, frame + pcmSampleRate / 20) << "the position holds, within 50 ms";
    EXPECT_GE(heardBefore + pcmSampleRate / 20, frame) << "the position holds, within 50 ms";
}

} // namespace

// `trvplay play` as a user runs it without a terminal: what reaches the device, playlists,
// scores that fail, devices that fail, signals, and the command line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "play_helpers.h"

// Runs the built player as a child process and compares the bytes that reach an ALSA device with
// the bytes `render` writes for the same score. A typical test writes its scores into the shared
// test directory, clears a capture file, runs the player against the file plug-in or the test
// card, then checks exit status, messages and captured bytes. Capture files must be cleared first
// because the card appends to them. The signal test starts its own process instead of using
// RunPlayer, since it needs the process id while the score still plays.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Tests reuse one name for several cases, so the bytes of the previous case have to go first.
// Removing a file that does not exist is no error, so the first use works too.
std::string FreshFile(const std::string& name) {
    std::string path = TestDirectory() + "/" + name;
    fs::remove(path);
    return path;
}

// An offset equal to the size gives an empty range and counts as all zero. A larger one would step
// past the end, so callers must clamp it.
bool AllZero(const std::vector<uint8_t>& bytes, size_t from) {
    return std::all_of(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(),
                       [](uint8_t byte) { return byte == 0; });
}

// ALSA's file plug-in over the null device: the real library, no card, no pacing.
TEST(PlayCommand, TheFileDeviceReceivesTheRenderedBytes) {
    struct Case {
        const char* name;
        std::string score;
    };
    const Case cases[] = {
        {"scale", WriteTextFile("scale.trv", scaleScore)},
        {"example with voices", TRV_SOURCE_DIR "/examples/two-voices.trv"},
        {"score shorter than one block", WriteTextFile("tiny.trv", "=FE NH 1\n")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string out = FreshFile("file-device.raw");
        // The inner single quotes belong to ALSA's device syntax and keep the path one argument of
        // the plug-in; Quoted wraps the whole name for the command line. The raw format writes no
        // header, so the bytes compare directly.
        PlayerRun run = RunPlayer("play " + Quoted(test.score) + " --device " +
                                  Quoted("file:'" + out + "',raw"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "") << "no terminal, no status";
        EXPECT_EQ(run.err, "");
        std::vector<uint8_t> reference = RenderRaw(test.score);
        std::vector<uint8_t> played = ReadBytes(out);
        // An empty reference is the beginning of anything and would let the next check pass
        // without proving a thing.
        ASSERT_FALSE(reference.empty());
        EXPECT_TRUE(StartsWith(played, reference));
        // The clamp keeps the range valid when too little was played: with 1000 bytes rendered and
        // 800 played the check starts at 800, finds nothing and passes, and only the check above
        // reports the loss.
        EXPECT_TRUE(AllZero(played, std::min(reference.size(), played.size())))
            << "past the render only silence may pad the last period";
    }
}

// The test card plays in real time and records only what it played: the plug-in's pacing
// through CanWrite and IsPlaying delivers every frame exactly once, score after score.
TEST(PlayCommand, APlaylistPlaysEachScoreWholeInOrderOnAPacedCard) {
    std::string first = WriteTextFile("first.trv", "S0 1 2 3 4 5 M\n");
    std::string second = WriteTextFile("second.trv", "I2 S4 5 6 M\n");
    std::string played = FreshFile("playlist.played");
    PlayerRun run = RunPlayer("play " + Quoted(first) + " " + Quoted(second) + " --device " +
                              Quoted(FakeCardDevice(played)));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    // Equality is exact here, with no allowance for padding: silence between the scores, a lost
    // frame or a repeated one all fail.
    EXPECT_EQ(ReadBytes(played), Joined(RenderRaw(first), RenderRaw(second)));
}

TEST(PlayCommand, AScoreThatFailsIsReportedAndSkipped) {
    std::string good = WriteTextFile("good.trv", "S0 1 M\n");
    std::string bad = WriteTextFile("bad.trv", badScore);
    std::string missing = TestDirectory() + "/missing.trv";
    std::string played = FreshFile("skipped.played");
    // The two scores that fail come before the good one, so its bytes on the card prove that the
    // list went on. The status is still 1.
    PlayerRun run = RunPlayer("play " + Quoted(bad) + " " + Quoted(missing) + " " + Quoted(good) +
                              " --device " + Quoted(FakeCardDevice(played)));
    EXPECT_EQ(run.status, 1);
    // Line and column count from 1: in "Q0 1 ] 2" the bracket is the sixth character, hence 1:6.
    EXPECT_EQ(run.err, "trvplay: " + bad + ":1:6: error: ']' cannot start a statement; it means "
                                           "nothing in a score, and a comment starts with '/'\n" +
                           "trvplay: " + missing + ": No such file or directory\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(played), RenderRaw(good));
}

// A device fault ends the whole playlist with one message: every further score would meet it.
TEST(PlayCommand, ADeviceThatFailsEndsPlaybackWithOneMessage) {
    std::string score = WriteTextFile("device.trv", longScaleScore);
    std::string card = FakeCardDevice(FreshFile("failing.played"));
    struct Case {
        const char* name;
        std::string device;
        std::string message;
    };
    const Case cases[] = {
        {"unknown name", "nosuchdevice", "no such sound device in the ALSA configuration"},
        {"cannot be opened", card + ",REFUSE=1",
         "cannot open the sound device: Device or resource busy"},
        {"hardware that is not there", "hw:31", "cannot open the sound device: No such"},
        {"gone while playing", card + ",GONE=300", "the sound device failed: No such device"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The score is named twice so that a player that carried on after the fault would write a
        // second message, which the newline count below would catch.
        PlayerRun run = RunPlayer("play " + Quoted(score) + " " + Quoted(score) + " --device " +
                                  Quoted(test.device));
        EXPECT_EQ(run.status, 1);
        std::string prefix = "trvplay: " + test.device + ": " + test.message;
        // Just the beginning is compared, as some cases give only part of the system's error text.
        // Should the output be shorter than the prefix, substr returns what there is and the
        // comparison fails normally.
        EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A start is reached through the plug-in's seek, and nothing before it reaches the card: what
// plays is what render writes from the same start.
TEST(PlayCommand, FromAndFromBarStartWhereRenderStarts) {
    std::string score = WriteTextFile("from.trv", "I0 1 2 3 M 4 5 M\n");
    struct Case {
        const char* name;
        const char* start;
    };
    // The same kind of start is given in three notations: 0:01.25 is 1250 ms, a bare 600 is
    // milliseconds, and the bar counts from 1 in a score that has two.
    const Case cases[] = {
        {"a clock time", "--from 0:01.25"},
        {"milliseconds", "--from 600"},
        {"a bar as written", "--from-bar 2"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string played = FreshFile("from.played");
        PlayerRun run = RunPlayer("play " + Quoted(score) + " " + test.start + " --device " +
                                  Quoted(FakeCardDevice(played)));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // play seeks through the plug-in as the player does, and so does render --playback.
        std::string reference = TestDirectory() + "/from.raw";
        PlayerRun render = RunPlayer("render --playback --raw -o " + Quoted(reference) + " " +
                                     Quoted(score) + " " + test.start);
        // The cases share one reference file, so a failed render must stop the test before bytes
        // left by an earlier case are taken for this one's.
        ASSERT_EQ(render.status, 0) << render.err;
        std::vector<uint8_t> expected = ReadBytes(reference);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ReadBytes(played), expected);
    }
}

// Two runs over the same list show the difference in severity: a start past the end is a warning
// and leaves status 0, a bar that does not exist is an error and gives status 1. The longer score
// plays in both.
TEST(PlayCommand, AStartPastTheEndOrABarNotThereIsSaidAndTheListGoesOn) {
    std::string shortScore = WriteTextFile("short.trv", "Q0 1 M\n");
    std::string longer = WriteTextFile("longer.trv", "Q0 1 2 3 M 4 5 6 M 2 M\n");
    std::string played = FreshFile("past.played");
    PlayerRun run = RunPlayer("play " + Quoted(shortScore) + " " + Quoted(longer) +
                              " --from 0:01.5 --device " + Quoted(FakeCardDevice(played)));
    EXPECT_EQ(run.status, 0) << run.err;
    // The output of info begins with the length in milliseconds; atoi reads the leading digits and
    // stops at the first other character.
    int32_t lengthMs = std::atoi(RunPlayer("info " + Quoted(shortScore)).out.c_str());
    // The expected warning depends on this: the short score must end before the start at 0:01.5,
    // or it would play.
    ASSERT_LT(lengthMs, 1500);
    char length[16];
    // The minutes can be a fixed 0 because the length is below 1500 ms. For example, 1234 ms
    // becomes "0:01.234".
    std::snprintf(length, sizeof length, "0:%02d.%03d", lengthMs / 1000, lengthMs % 1000);
    EXPECT_EQ(run.err, "trvplay: " + shortScore +
                           ": warning: starts at 0:01.500, past the end at " + length + "\n");
    std::string reference = TestDirectory() + "/past.raw";
    ASSERT_EQ(RunPlayer("render --raw -o " + Quoted(reference) + " " + Quoted(longer) +
                        " --from 0:01.5")
                  .status,
              0);
    EXPECT_EQ(ReadBytes(played), ReadBytes(reference)) << "only the longer score plays";

    played = FreshFile("bars.played");
    run = RunPlayer("play " + Quoted(shortScore) + " " + Quoted(longer) +
                    " --from-bar 3 --device " + Quoted(FakeCardDevice(played)));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "trvplay: " + shortScore + ": has 1 bar as written; there is no bar 3\n");
    EXPECT_FALSE(ReadBytes(played).empty()) << "the score with the bar plays";
}

TEST(PlayCommand, UsageErrors) {
    std::string score = WriteTextFile("usage.trv", scaleScore);
    struct Case {
        const char* name;
        std::string arguments;
        const char* message;
    };
    // Messages are compared whole, including the hint that names the command. The time 1:5 is
    // refused because seconds after a colon take two digits, as in 1:05.
    const Case cases[] = {
        {"no score", "play", "trvplay: play: needs at least one score\nTry 'trvplay help play'.\n"},
        {"device without a value", "play " + score + " --device",
         "trvplay: play: option --device needs a value\nTry 'trvplay help play'.\n"},
        {"device for render", "render " + score + " --device null",
         "trvplay: render: unknown option '--device'\nTry 'trvplay help render'.\n"},
        {"device for info", "info " + score + " --device null",
         "trvplay: info: unknown option '--device'\nTry 'trvplay help info'.\n"},
        {"a start given twice", "play " + score + " --from 1 --from-bar 1",
         "trvplay: play: --from and --from-bar both give the start; give one of them\n"
         "Try 'trvplay help play'.\n"},
        {"a start that is no time", "play " + score + " --from 1:5",
         "trvplay: play: --from needs a time (MS, M:SS[.mmm], H:MM:SS[.mmm], or with a unit, as "
         "1500ms or 1.5s), not '1:5'\nTry 'trvplay help play'.\n"},
        {"standard input watched", "play - --watch",
         "trvplay: play: --watch follows score files; standard input (-) does not change, name "
         "a file\nTry 'trvplay help play'.\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PlayerRun run = RunPlayer(test.arguments);
        // Status 2 sets a wrong command line apart from a score or device that failed, which gives
        // 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, test.message);
    }
    PlayerRun help = RunPlayer("help play");
    EXPECT_NE(help.out.find("--device=NAME"), std::string::npos) << help.out;
}

// Starts trvplay with its output going to files, as a program run from a script would be.
pid_t StartPlayer(const std::vector<std::string>& arguments, const std::string& err) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child opens these files before the player starts. With no terminal on any of the three,
    // neither keys nor a status line come into play.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The signal cases share one error file; truncating it keeps one case's text out of the next.
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The array borrows its pointers from playerPath and arguments, both of which outlive the
    // spawn call. By convention the first entry is the program itself, and a null pointer must
    // close the list.
    std::vector<char*> argv{const_cast<char*>(playerPath.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Passing environ hands on ALSA_CONFIG_PATH, without which the player would not find the test
    // card.
    posix_spawn(&pid, playerPath.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Ctrl-C or a termination request in the middle: playback stops at once and the status tells
// which signal ended it.
TEST(PlayCommand, ASignalMidPlayEndsWithItsStatus) {
    std::string score = WriteTextFile("signalled.trv", longScaleScore);
    std::vector<uint8_t> reference = RenderRaw(score);
    struct Case {
        const char* name;
        int signalNumber;
    };
    const Case cases[] = {{"interrupt", SIGINT}, {"terminate", SIGTERM}, {"hang-up", SIGHUP}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string played = FreshFile("signalled.played");
        std::string err = TestDirectory() + "/signalled.err";
        // Naming the score twice shows that a signal ends the list and not just the current score:
        // going on to the second would push the capture past one render.
        pid_t pid = StartPlayer({"play", score, score, "--device", FakeCardDevice(played)}, err);
        ASSERT_GT(pid, 0);
        // Once the card has played something, playback is under way.
        for (int32_t tries = 0; tries < 1000 && ReadBytes(played).empty(); tries++) {
            // This waits at most 1000 times 10 ms, about ten seconds. If nothing was played by
            // then, the signal is sent anyway and the check for an empty capture fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, test.signalNumber);
        int status = 0;
        // Waiting for the child also means that the capture and error files are final before they
        // are read.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The player has to catch the signal and exit by itself. A process killed by the signal
        // has no exit status and stops the test here.
        ASSERT_TRUE(WIFEXITED(status));
        // Following the shell's convention, SIGINT (2) gives 130, SIGTERM (15) gives 143 and
        // SIGHUP (1) gives 129.
        EXPECT_EQ(WEXITSTATUS(status), 128 + test.signalNumber);
        std::vector<uint8_t> heard = ReadBytes(played);
        EXPECT_FALSE(heard.empty());
        EXPECT_LT(heard.size(), reference.size()) << "stopped before the end";
        EXPECT_TRUE(StartsWith(reference, heard));
        EXPECT_EQ(ReadBytes(err).size(), 0u);
    }
}

} // namespace

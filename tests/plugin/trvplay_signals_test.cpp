// trvplay under signals and terminals: a render ended by SIGINT, SIGTERM or SIGHUP leaves no
// partial file and ends by that signal; a signal ignored by whoever started it stays ignored; a
// file left by a killed run does not disturb the next; binary PCM is not written to a terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

constexpr auto pollInterval = std::chrono::milliseconds(5);
constexpr auto patience = std::chrono::seconds(120);

// 32 bars of a W:. at 16 steps per tick repeated ten times: three hours of Song from a few
// hundred bytes, far more than any render reaches before the signal.
std::string LongScore() {
    std::string body;
    for (int32_t bar = 0; bar < 32; bar++) {
        body += "V1 W:.1 V2 W:.5 M ";
    }
    return "=FF NT (" + body + ")9\n";
}

struct Child {
    pid_t pid;
};

// In a child: becomes the program words name, or ends with 127 when it cannot.
[[noreturn]] void ExecWords(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Starts trvplay with arguments in directory, standard input from input (or /dev/null), and
// with the signal ignored when ignore is not 0.
Child StartPlayer(const std::string& directory, const std::vector<std::string>& arguments,
                  const std::string& input = "/dev/null", int ignore = 0) {
    std::vector<std::string> words = {playerPath};
    words.insert(words.end(), arguments.begin(), arguments.end());
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        int in = open(input.c_str(), O_RDONLY);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        if (ignore != 0) {
            signal(ignore, SIG_IGN);
        }
        ExecWords(words);
    }
    return {pid};
}

// The hidden file a render grows in, once it holds PCM past the header.
bool RenderIsUnderway(const std::string& directory) {
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        std::error_code error;
        if (name.rfind(".trvplay-", 0) == 0 && fs::file_size(entry.path(), error) > 4096) {
            return true;
        }
    }
    return false;
}

bool WaitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

// waitpid's status, or -1 after killing a child that would not end.
int WaitForChild(Child child) {
    int status = 0;
    bool ended = WaitUntil([&] { return waitpid(child.pid, &status, WNOHANG) == child.pid; });
    if (!ended) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        return -1;
    }
    return status;
}

TEST(PlayerSignals, EndingSignalsRemoveThePartialFileAndEndTheProcess) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        std::string directory = FreshDirectory("signalled");
        std::ofstream(directory + "/long.trv") << LongScore();
        Child child = StartPlayer(directory, {"render", "long.trv", "-o", "long.wav"});
        ASSERT_TRUE(WaitUntil([&] { return RenderIsUnderway(directory); }));
        kill(child.pid, signalNumber);
        int status = WaitForChild(child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"long.trv"});
    }
}

TEST(PlayerSignals, AShellSeesOneHundredTwentyEightPlusTheSignal) {
    std::string directory = FreshDirectory("shell-status");
    std::ofstream(directory + "/long.trv") << LongScore();
    PlayerRun run = RunShell("cd " + Quoted(directory) + " && { " + Quoted(playerPath) +
                             " render long.trv & pid=$!; until ls -a | grep -q '^.trvplay-'; do "
                             "sleep 0.01; done; kill -TERM $pid; wait $pid; echo $?; }");
    EXPECT_EQ(run.out, std::to_string(128 + SIGTERM) + "\n");
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"long.trv"});
}

TEST(PlayerSignals, TheCopyOfStandardInputGoesToo) {
    std::string directory = FreshDirectory("signalled-input");
    std::string temporary = FreshDirectory("signalled-tmp");
    std::string score = directory + "/long.trv";
    std::ofstream(score) << LongScore();
    setenv("TMPDIR", temporary.c_str(), 1);
    Child child = StartPlayer(directory, {"render", "-", "-o", "long.wav"}, score);
    unsetenv("TMPDIR");
    ASSERT_TRUE(WaitUntil([&] { return RenderIsUnderway(directory); }));
    EXPECT_EQ(FilesIn(temporary).size(), 2u) << "a directory holding the copy, named -";
    kill(child.pid, SIGINT);
    int status = WaitForChild(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"long.trv"});
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
}

// As under nohup: the render goes on to its end.
TEST(PlayerSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    std::string directory = FreshDirectory("nohup");
    std::ofstream(directory + "/long.trv") << LongScore();
    constexpr uint64_t frames = 60 * 44100;
    Child child = StartPlayer(directory, {"render", "long.trv", "-t", "60", "-o", "long.wav"},
                              "/dev/null", SIGHUP);
    WaitUntil([&] { return RenderIsUnderway(directory) || fs::exists(directory + "/long.wav"); });
    kill(child.pid, SIGHUP);
    int status = WaitForChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fs::file_size(directory + "/long.wav"), wavHeaderBytes + 4 * frames);
}

TEST(PlayerSignals, AFileLeftByAKilledRunDoesNotDisturbTheNext) {
    std::string directory = FreshDirectory("killed");
    std::ofstream(directory + "/long.trv") << LongScore();
    Child child = StartPlayer(directory, {"render", "long.trv", "-o", "long.wav"});
    ASSERT_TRUE(WaitUntil([&] { return RenderIsUnderway(directory); }));
    kill(child.pid, SIGKILL);
    WaitForChild(child);
    std::vector<std::string> left = FilesIn(directory);
    ASSERT_EQ(left.size(), 2u) << "SIGKILL cannot be caught: the partial file stays";

    PlayerRun run = RunShell("cd " + Quoted(directory) + " && " + Quoted(playerPath) +
                             " render long.trv --to 1000 -o long.wav");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(directory + "/long.wav"), wavHeaderBytes + 4 * 44100);
    left.push_back("long.wav");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(FilesIn(directory), left);
}

// Runs trvplay with its standard input and output on a new terminal, named by any argument
// "TTY"; standard error and whatever reached the terminal come back.
struct TerminalRun {
    int32_t status;
    std::string err;
    std::string terminal;
};

TerminalRun RunOnTerminal(const std::vector<std::string>& arguments) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    std::string terminal = ptsname(master);
    std::string err = TemporaryScoreFolder() + "/terminal.err";
    std::vector<std::string> words = {playerPath};
    for (const std::string& argument : arguments) {
        words.push_back(argument == "TTY" ? terminal : argument);
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int slave = open(terminal.c_str(), O_RDWR);
        int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(errors, 2);
        ExecWords(words);
    }
    int status = WaitForChild({pid});
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string shown;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(master, buffer, sizeof buffer)) > 0) {
        shown.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    TerminalRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWhole(err), shown};
    fs::remove(err);
    return run;
}

TEST(PlayerSignals, BinaryOutputAndInputRefuseATerminal) {
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int32_t status;
        const char* message;
    };
    const Case cases[] = {
        {"WAV to the terminal", {"render", score, "-o", "-"}, 2,
         "will not write binary PCM to a terminal; redirect it"},
        {"raw to the terminal", {"render", "--raw", score, "-o-"}, 2, "to a terminal"},
        {"a score from the terminal", {"info", "-"}, 1,
         "trvplay: -: standard input is a terminal"},
        {"a terminal named as the score", {"render", "TTY", "-o", TemporaryScoreFolder() + "/x.wav"}, 1,
         ": is a terminal, not a score file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TerminalRun run = RunOnTerminal(test.arguments);
        EXPECT_EQ(run.status, test.status) << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        EXPECT_EQ(run.terminal, "") << "nothing reaches the terminal";
    }
    TerminalRun about = RunOnTerminal({"--about"});
    EXPECT_EQ(about.status, 0);
    EXPECT_NE(about.terminal.find("Tarvel Player, by Brennick"), std::string::npos)
        << "text is welcome on a terminal";
}

} // namespace

// trvplay under signals and terminals: a render ended by any signal, even SIGKILL, leaves no
// partial file, and one it can catch ends it by that signal; a signal ignored by whoever started
// it stays ignored; a file left by an earlier run does not disturb the next; binary PCM is not
// written to a terminal.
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

// 320 bars of a W:. at 16 steps per tick repeated ten times: thirty hours of Song from a few
// kilobytes, far more than any render reaches before the signal, even under a sanitizer on a
// busy machine.
std::string LongScore() {
    std::string body;
    for (int32_t bar = 0; bar < 320; bar++) {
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

// The file a render grows in, once it holds PCM past the header: one the child holds open in
// directory that has no name there (or, where the system makes no such file, a hidden name).
bool RenderIsUnderway(Child child, const std::string& directory) {
    std::error_code error;
    std::string descriptors = "/proc/" + std::to_string(child.pid) + "/fd";
    for (const fs::directory_entry& entry : fs::directory_iterator(descriptors, error)) {
        std::string file = fs::read_symlink(entry.path(), error).string();
        bool unnamed = file.rfind(directory + "/", 0) == 0 &&
                       file.find(" (deleted)") != std::string::npos;
        bool hidden = file.rfind(directory + "/.trvplay-", 0) == 0;
        if ((unnamed || hidden) && fs::file_size(entry.path(), error) > 4096) {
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

// ThreadSanitizer delivers signals to a program's handlers itself, and under load now and then
// loses one: a render it should end runs on. What these tests hold of trvplay, the plain and
// the AddressSanitizer builds check.
#ifdef __SANITIZE_THREAD__
constexpr bool signalsReachTheProgram = false;
#else
constexpr bool signalsReachTheProgram = true;
#endif
constexpr char signalsHeldBack[] = "ThreadSanitizer delivers signals itself";

bool EndedBy(int status, int signalNumber) {
    return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
}

// Every signal that ends a process by default and may come from outside it.
const int endingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1,
                             SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGKILL};
const int inputCopySignals[] = {SIGINT, SIGQUIT, SIGUSR1, SIGXFSZ};

TEST(PlayerSignals, EndingSignalsLeaveNoPartialFileAndEndTheProcess) {
    if (!signalsReachTheProgram) {
        GTEST_SKIP() << signalsHeldBack;
    }
    for (int signalNumber : endingSignals) {
        SCOPED_TRACE(strsignal(signalNumber));
        std::string directory = FreshDirectory("signalled");
        std::ofstream(directory + "/long.trv") << LongScore();
        Child child = StartPlayer(directory, {"render", "long.trv", "-o", "long.wav"});
        ASSERT_TRUE(WaitUntil([&] { return RenderIsUnderway(child, directory); }));
        kill(child.pid, signalNumber);
        int status = WaitForChild(child);
        EXPECT_TRUE(EndedBy(status, signalNumber)) << status;
        EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"long.trv"});
    }
}

TEST(PlayerSignals, AShellSeesOneHundredTwentyEightPlusTheSignal) {
    if (!signalsReachTheProgram) {
        GTEST_SKIP() << signalsHeldBack;
    }
    std::string directory = FreshDirectory("shell-status");
    std::ofstream(directory + "/long.trv") << LongScore();
    PlayerRun run = RunShell("cd " + Quoted(directory) + " && { " + Quoted(playerPath) +
                             " render long.trv & pid=$!; until ls -l /proc/$pid/fd | grep -q "
                             "'(deleted)'; do sleep 0.01; done; kill -TERM $pid; "
                             "wait $pid; echo $?; }");
    EXPECT_EQ(run.out, std::to_string(128 + SIGTERM) + "\n");
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"long.trv"});
}

TEST(PlayerSignals, TheCopyOfStandardInputGoesToo) {
    if (!signalsReachTheProgram) {
        GTEST_SKIP() << signalsHeldBack;
    }
    std::string directory = FreshDirectory("signalled-input");
    std::string temporary = FreshDirectory("signalled-tmp");
    std::string score = directory + "/long.trv";
    std::ofstream(score) << LongScore();
    setenv("TMPDIR", temporary.c_str(), 1);
    for (int signalNumber : inputCopySignals) {
        SCOPED_TRACE(strsignal(signalNumber));
        setenv("TMPDIR", temporary.c_str(), 1);
        Child child = StartPlayer(directory, {"render", "-", "-o", "long.wav"}, score);
        unsetenv("TMPDIR");
        ASSERT_TRUE(WaitUntil([&] { return RenderIsUnderway(child, directory); }));
        EXPECT_EQ(FilesIn(temporary).size(), 2u) << "a directory holding the copy, named -";
        kill(child.pid, signalNumber);
        int status = WaitForChild(child);
        EXPECT_TRUE(EndedBy(status, signalNumber)) << status;
        EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"long.trv"});
        EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
    }
}

// A file size limit ends the render by SIGXFSZ once the output reaches it.
TEST(PlayerSignals, AFileSizeLimitLeavesNothingBehind) {
    if (!signalsReachTheProgram) {
        GTEST_SKIP() << signalsHeldBack;
    }
    std::string directory = FreshDirectory("size-limit");
    std::ofstream(directory + "/long.trv") << LongScore();
    PlayerRun run = RunShell("cd " + Quoted(directory) + " && (ulimit -f 2048; " +
                             Quoted(playerPath) + " render long.trv -j 2; echo $?)");
    EXPECT_EQ(run.out, std::to_string(128 + SIGXFSZ) + "\n") << run.err;
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"long.trv"});
}

// As under nohup: the render goes on to its end.
TEST(PlayerSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    std::string directory = FreshDirectory("nohup");
    std::ofstream(directory + "/long.trv") << LongScore();
    constexpr uint64_t frames = 60 * 44100;
    Child child = StartPlayer(directory, {"render", "long.trv", "-t", "60", "-o", "long.wav"},
                              "/dev/null", SIGHUP);
    WaitUntil([&] {
        return RenderIsUnderway(child, directory) || fs::exists(directory + "/long.wav");
    });
    kill(child.pid, SIGHUP);
    int status = WaitForChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fs::file_size(directory + "/long.wav"), wavHeaderBytes + 4 * frames);
}

TEST(PlayerSignals, AFileLeftByAnEarlierRunDoesNotDisturbTheNext) {
    std::string directory = FreshDirectory("killed");
    std::ofstream(directory + "/long.trv") << LongScore();
    std::ofstream(directory + "/.trvplay-abc123") << "left by a run of an older trvplay";
    PlayerRun run = RunShell("cd " + Quoted(directory) + " && " + Quoted(playerPath) +
                             " render long.trv --to 1000 -o long.wav");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(directory + "/long.wav"), wavHeaderBytes + 4 * 44100);
    EXPECT_EQ(FilesIn(directory),
              (std::vector<std::string>{".trvplay-abc123", "long.trv", "long.wav"}));
    EXPECT_EQ(ReadWhole(directory + "/.trvplay-abc123"), "left by a run of an older trvplay");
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

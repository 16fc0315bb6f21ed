// The installed tree as a user gets it from cmake --install: trvplay finds its plug-in from any
// directory, through a link on PATH and after the tree has moved; the man page reads cleanly
// and describes every option the program has; the bash completion offers commands, options
// and scores.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

// One installed tree for the whole suite.
const std::string& InstalledPrefix() {
    // The static initialiser installs once, on the first call in the process, and later calls
    // return the same path. A failed install is reported with EXPECT because ASSERT needs a
    // function returning void; the path is returned all the same, so the tests that use it then
    // fail on missing files.
    static const std::string prefix = [] {
        std::string path = FreshDirectory("installed");
        PlayerRun run = RunShell(Quoted(TRV_CMAKE_COMMAND) + " --install " +
                                 Quoted(TRV_BINARY_DIR) + " --prefix " + Quoted(path));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return path;
    }();
    return prefix;
}

std::string Installed(const std::string& relative) {
    return InstalledPrefix() + "/" + relative;
}

// Each case runs info and render from inside the work directory and must give the same length and
// the same PCM as references taken from the score beforehand, whichever way the shell reached the
// player.
TEST(PlayerInstall, WorksFromAnotherDirectoryThroughALinkAndAfterMoving) {
    std::string work = FreshDirectory("install-work");
    std::ofstream(work + "/song.trv") << twoVoiceScore;
    std::string pcm = AsText(RenderDirectly(work + "/song.trv").pcm);
    std::string links = FreshDirectory("install-links");
    // The system resolves a relative link target from the link's own directory, so this works only
    // while InstalledPrefix() is an absolute path.
    fs::create_symlink(Installed("bin/trvplay"), links + "/trvplay");
    std::string moved = FreshDirectory("install-moved") + "/tree";
    // The tree is copied rather than renamed because the first two cases and the other tests still
    // use the original.
    fs::copy(InstalledPrefix(), moved, fs::copy_options::recursive);
    std::string length = std::to_string(ExpectedMilliseconds(CompiledBytes(work + "/song.trv")));
    struct Case {
        const char* what;
        std::string player; // how the shell names it
        std::string path;   // put in front of PATH
    };
    const Case cases[] = {
        {"by its installed name", Quoted(Installed("bin/trvplay")), ""},
        {"through a link on PATH", "trvplay", links},
        {"the tree moved elsewhere", Quoted(moved + "/bin/trvplay"), ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Without this, the WAV of the case before could stand in for one that this case failed to
        // write. Removing a file that does not exist is no error, so the first case passes here
        // too.
        fs::remove(work + "/song.wav");
        // An inherited TRVPLAY_PLUGIN could point the player at a plug-in outside the installed
        // tree, and the search under test would not be exercised.
        std::string environment = "unset TRVPLAY_PLUGIN; cd " + Quoted(work) + " && ";
        if (!test.path.empty()) {
            // There is no separator after the assignment, so it holds for the one command that
            // follows, and the shell looks up trvplay in the links directory first.
            environment += "PATH=" + Quoted(test.path) + ":\"$PATH\" ";
        }
        PlayerRun info = RunShell(environment + test.player + " info song.trv");
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out, length + "\tsong.trv\n");
        PlayerRun render = RunShell(environment + test.player + " render song.trv");
        EXPECT_EQ(render.status, 0) << render.err;
        std::string wav = ReadWhole(work + "/song.wav");
        ExpectWavHeader(wav);
        // substr throws when its start lies past the end, so the start is capped: a WAV shorter
        // than its header leaves an empty string and fails the comparison instead of ending the
        // test with an exception.
        EXPECT_TRUE(wav.substr(std::min(wav.size(), wavHeaderBytes)) == pcm);
    }
}

// The guide is installed beside the other documents, and help score names that copy, also in
// a moved tree; the build tree's player names the guide of its sources.
TEST(PlayerInstall, HelpScoreNamesTheInstalledGuide) {
    std::string guide = Installed("share/doc/trvplay/score-language.md");
    ASSERT_TRUE(fs::exists(guide));
    EXPECT_EQ(ReadWhole(guide), ReadWhole(TRV_SOURCE_DIR "/docs/score-language.md"));
    std::string moved = FreshDirectory("install-guide") + "/tree";
    fs::copy(InstalledPrefix(), moved, fs::copy_options::recursive);
    struct Case {
        std::string player;
        std::string guide;
    };
    // The first two cases expect a guide inside the tree that the player was started from, so a
    // path fixed at install time would fail the second. The third runs from the build tree and
    // expects the guide among the sources.
    const Case cases[] = {
        {Installed("bin/trvplay"), guide},
        {moved + "/bin/trvplay", moved + "/share/doc/trvplay/score-language.md"},
        {TRV_BINARY_DIR "/bin/trvplay", TRV_SOURCE_DIR "/docs/score-language.md"},
    };
    for (const Case& test : cases) {
        PlayerRun run = RunShell(Quoted(test.player) + " help score");
        EXPECT_EQ(run.status, 0) << run.err;
        // The newline on both sides makes the path a whole line, indented by two spaces, so a
        // longer path that merely contains it does not match.
        EXPECT_NE(run.out.find("\n  " + test.guide + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("voice 1"), std::string::npos) << run.out;
    }
}

// Every "--option" of the program's and its commands' help.
std::vector<std::string> EveryOption() {
    // Looks at lines indented by at least two spaces and takes the first "--" on each, up to the
    // next '=' or space: "  -o, --output=FILE" would give "--output". The search for "--" may run
    // on into later lines, so a hit counts only if it comes before the line's end. An option found
    // in several help texts is kept once for each.
    std::vector<std::string> options;
    for (const char* help : {"--help", "help render", "help info", "help check", "help help"}) {
        std::string text = RunPlayer(help).out;
        for (size_t at = text.find("\n  "); at != std::string::npos;
             at = text.find("\n  ", at + 1)) {
            size_t option = text.find("--", at);
            if (option != std::string::npos && option < text.find('\n', at + 1)) {
                options.push_back(text.substr(option, text.find_first_of("= ", option) - option));
            }
        }
    }
    return options;
}

TEST(PlayerInstall, TheManPageReadsCleanlyAndNamesEveryOption) {
    std::string page = Installed(TRV_INSTALL_MANDIR "/man1/trvplay.1");
    ASSERT_TRUE(fs::exists(page));
    // The check that the page was installed comes first, so it still counts on machines without
    // man; only the reading of the page is skipped.
    if (RunShell("command -v man").status != 0) {
        GTEST_SKIP() << "man is not installed";
    }
    // The locale and width are fixed so that the text does not depend on who runs the test. With
    // -l man reads this very file instead of searching its path, and --warnings sends groff's
    // complaints to standard error, which must stay empty.
    PlayerRun man = RunShell("LC_ALL=C MANWIDTH=80 man --warnings -l " + Quoted(page));
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "") << "groff's warnings";
    EXPECT_NE(man.out.find("trvplay " TRV_PROJECT_VERSION), std::string::npos) << man.out;
    std::vector<std::string> options = EveryOption();
    // Guards the loop below, which would pass without checking anything if the help's layout
    // changed and EveryOption() found nothing.
    EXPECT_GE(options.size(), 8u);
    for (const std::string& option : options) {
        EXPECT_NE(man.out.find(option), std::string::npos) << option << " is not in the man page";
    }
    for (const char* section :
         {"SYNOPSIS", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "128+N", "TRVPLAY_PLUGIN"}) {
        EXPECT_NE(man.out.find(section), std::string::npos) << section;
    }
}

// The commands the completion offers, in its order; play exists only where ALSA does.
#ifdef TRV_HAVE_PLAY
constexpr const char* completedCommands = "check help info play render";
#else
constexpr const char* completedCommands = "check help info render";
#endif

TEST(PlayerInstall, BashCompletesCommandsOptionsAndScores) {
    std::string script = Installed(TRV_INSTALL_DATADIR "/bash-completion/completions/trvplay");
    ASSERT_TRUE(fs::exists(script));
    std::string work = FreshDirectory("completion");
    // b.TRV shows that the suffix is matched in either case; c.wav and notes.txt must be offered
    // for output names but not for scores.
    for (const char* name : {"a.trv", "b.TRV", "c.wav", "notes.txt"}) {
        std::ofstream(work + "/" + name) << scaleScore;
    }
    fs::create_directories(work + "/dir");
    // Stands in for an interactive bash: the first argument is the completion script, the rest
    // become COMP_WORDS, and the last of them is the word to complete. For trvplay, render and an
    // empty word, $# is 3 after the shift and COMP_CWORD is 2. Sorting and xargs turn the replies
    // into one line in a fixed order; no replies give an empty line.
    std::ofstream(work + "/complete.sh")
        << "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _trvplay\n"
           "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | xargs\n";
    struct Case {
        std::vector<std::string> words; // the command line so far, the word to complete last
        std::string offered;
    };
    // Bash splits words at '=' by default, so --format=o arrives as three words, and the
    // completion has to handle that form as well as the one with a space. complete.sh appears
    // among the output names because it lies in the same directory.
    const Case cases[] = {
        {{"trvplay", ""}, completedCommands},
        {{"trvplay", "re"}, "render"},
        {{"trvplay", "--plugin", "x.so", "i"}, "info"},
        {{"trvplay", "--plugin", "=", "x.so", "i"}, "info"},
        {{"trvplay", "--"}, "--about --config --help --plugin --version"},
        {{"trvplay", "render", "--"},
         "--extended-read --format --from --from-bar --help --jobs --length --output --playback "
         "--plugin --quality --quiet --raw --to --to-bar"},
        {{"trvplay", "render", "-"},
         "--extended-read --format --from --from-bar --help --jobs --length --output --playback "
         "--plugin --quality --quiet --raw --to --to-bar -h -j -o -q -t"},
        {{"trvplay", "render", "--format", ""}, "flac ogg opus raw wav"},
        {{"trvplay", "render", "--format", "=", "o"}, "ogg opus"},
        {{"trvplay", "info", "--"}, "--details --help --json --plugin"},
        {{"trvplay", "check", "--"}, "--help --json --notes --plugin"},
        {{"trvplay", "render", ""}, "a.trv b.TRV dir"},
        {{"trvplay", "render", "a.trv", ""}, "a.trv b.TRV dir"},
        {{"trvplay", "render", "-o", ""}, "a.trv b.TRV c.wav complete.sh dir notes.txt"},
        {{"trvplay", "render", "--output", "=", "c"}, "c.wav complete.sh"},
        {{"trvplay", "render", "--to", ""}, ""},
        {{"trvplay", "help", ""}, completedCommands},
    };
    for (const Case& test : cases) {
        std::string words;
        for (const std::string& word : test.words) {
            // Quoting keeps an empty last word as an argument of its own; otherwise COMP_CWORD
            // would point at the word before it.
            words += " " + Quoted(word);
        }
        SCOPED_TRACE(words);
        PlayerRun run =
            RunShell("cd " + Quoted(work) + " && PATH=" + Quoted(InstalledPrefix() + "/bin") +
                     ":\"$PATH\" bash complete.sh " + Quoted(script) + words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, test.offered + "\n");
    }
}

} // namespace

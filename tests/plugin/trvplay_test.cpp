// The stand-alone player as a user runs it: the built trvplay loading the built plug-in, with
// its files, exit statuses and messages.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

// Runs the built player through a shell and checks what a user would see: files written, standard
// output, messages and exit status. Expected PCM and lengths come from rendering or compiling the
// same score directly, so the player is compared with the plug-in's code and not with stored
// files. Tests that write files mostly use a fresh directory and compare its whole listing, which
// also exposes temporary files left behind. Where several cases share one output name, the later
// ones depend on the earlier file being removed or replaced.
TEST(Player, RenderWritesTheSongAsAWavBesideTheScore) {
    std::string directory = FreshDirectory("render");
    std::string score = directory + "/tune.trv";
    fs::copy_file(WriteTemporaryScore(twoVoiceScore, "tune.trv"), score);
    DirectRender reference = RenderDirectly(score);
    ASSERT_GT(reference.length, 0u);

    PlayerRun run = RunPlayer("render '" + score + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesIn(directory), (std::vector<std::string>{"tune.trv", "tune.wav"}));
    std::string wav = ReadWhole(directory + "/tune.wav");
    ExpectWavHeader(wav);
    EXPECT_TRUE(wav.substr(wavHeaderBytes) == AsText(reference.pcm))
        << "the player must write what the plug-in renders";
}

// Each spelling of the options must give the same PCM as one direct render; the two flags of a
// case say where to look for it and whether a header comes first.
TEST(Player, OutputOptionsChooseTheTargetAndTheFormat) {
    std::string directory = FreshDirectory("options");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string pcm = AsText(RenderDirectly(score).pcm);
    std::string out = directory + "/out"; // without an extension: WAV, or raw with --raw
    struct Case {
        const char* what;
        std::string arguments;
        bool toStandardOutput;
        bool header;
    };
    // The quotes around '-oFILE' and '--output=FILE' keep option and path one word for the shell.
    // In the row with two -o options, taking the first would leave out missing and fail the
    // comparison.
    const Case cases[] = {
        {"-o names the file", "render '" + score + "' -o '" + out + "'", false, true},
        {"options before the score", "render -o '" + out + "' '" + score + "'", false, true},
        {"-oFILE", "render '" + score + "' '-o" + out + "'", false, true},
        {"--output FILE", "render '" + score + "' --output '" + out + "'", false, true},
        {"--output=FILE", "render '" + score + "' '--output=" + out + "'", false, true},
        {"an abbreviated long option", "render '" + score + "' --out '" + out + "'", false, true},
        {"the last -o counts", "render '" + score + "' -o x.wav -o '" + out + "'", false, true},
        {"--raw drops the header", "render --raw '" + score + "' -o '" + out + "'", false, false},
        {"-o - writes to standard output", "render '" + score + "' -o -", true, true},
        {"-o- is the same", "render '" + score + "' -o-", true, true},
        {"--output=- is the same", "render '" + score + "' --output=-", true, true},
        {"raw to standard output", "render -o - --raw '" + score + "'", true, false},
        {"-- ends the options", "render -o '" + out + "' -- '" + score + "'", false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A file from the case before would hide a render that wrote nothing, and would fail the
        // check that standard output leaves no file. Removing a file that is not there is no
        // error.
        fs::remove(out);
        PlayerRun run = RunPlayer(test.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string written = test.toStandardOutput ? run.out : ReadWhole(out);
        if (test.toStandardOutput) {
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(run.out, "");
        }
        if (test.header) {
            ExpectWavHeader(written);
            // substr throws when its start lies past the end, so output shorter than a header is
            // cut to nothing and fails the comparison below instead.
            written = written.substr(std::min(written.size(), wavHeaderBytes));
        }
        EXPECT_TRUE(written == pcm);
    }
}

TEST(Player, SoxReadsTheWav) {
    // The shell's command -v fails when soxi is not on PATH; the test is then skipped, not failed.
    if (std::system("command -v soxi >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sox is not installed";
    }
    std::string directory = FreshDirectory("sox");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string wav = directory + "/scale.wav";
    ASSERT_EQ(RunPlayer("render '" + score + "' -o '" + wav + "'").status, 0);
    // The length is in bytes, and 16-bit stereo takes 4 for each frame. soxi -s counts samples per
    // channel, which is the same number as frames.
    uint64_t frames = RenderDirectly(score).length / 4;
    struct Case {
        const char* option;
        std::string expected;
    };
    const Case cases[] = {
        {"-r", "44100\n"}, {"-c", "2\n"}, {"-b", "16\n"}, {"-e", "Signed Integer PCM\n"},
        {"-s", std::to_string(frames) + "\n"},
    };
    for (const Case& test : cases) {
        PlayerRun run = RunShell(std::string("soxi ") + test.option + " '" + wav + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, test.expected) << "soxi " << test.option;
    }
}

TEST(Player, InfoPrintsLengthAndTitleOfEveryScore) {
    std::string good = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string other = WriteTemporaryScore(twoVoiceScore, "tune.trv");
    std::string bad = WriteTemporaryScore(badScore, "bad.trv");
    std::string missing = TemporaryScoreFolder() + "/missing.trv";
    // Builds the line info prints for a valid score: milliseconds, a tab, and the file name
    // without its directories. The milliseconds come from compiling the score here, not from the
    // player.
    auto Line = [](const std::string& path) {
        return std::to_string(ExpectedMilliseconds(CompiledBytes(path))) + "\t" +
               fs::path(path).filename().string() + "\n";
    };
    std::string goodLine = Line(good);
    std::string otherLine = Line(other);

    PlayerRun allGood = RunPlayer("info '" + good + "' '" + other + "'");
    EXPECT_EQ(allGood.status, 0) << allGood.err;
    EXPECT_EQ(allGood.out, goodLine + otherLine);

    // A score that fails does not end the batch. It gets a line with -1 in its place, the next
    // score is still tried, and one failure is enough for status 1. The good score comes first, so
    // its line must survive the later failures.
    PlayerRun someBad = RunPlayer("info '" + good + "' '" + bad + "' '" + missing + "'");
    EXPECT_EQ(someBad.status, 1);
    EXPECT_EQ(someBad.out, goodLine + "-1\tbad.trv\n-1\tmissing.trv\n");
    // Standard output names a score by file name only, but messages carry the full path, followed
    // for a compile error by line and column.
    EXPECT_NE(someBad.err.find("trvplay: " + bad + ":1:6: error: "), std::string::npos)
        << someBad.err;
    EXPECT_NE(someBad.err.find("trvplay: " + missing + ": "), std::string::npos) << someBad.err;
}

TEST(Player, FailedRenderLeavesNoFileAndKeepsAnOldOne) {
    struct Case {
        const char* what;
        std::string scoreText; // empty: the score does not exist
        const char* where;     // what follows the score's name in the message
    };
    // One case fails while compiling, the other before there is anything to compile; both must
    // leave the directory as it was.
    const Case cases[] = {{"bad score", badScore, ":1:6: error: "},
                          {"missing score", "", ": No such file or directory"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string directory = FreshDirectory("failed");
        std::string score = directory + "/song.trv";
        if (!test.scoreText.empty()) {
            std::ofstream(score) << test.scoreText;
        }
        PlayerRun run = RunPlayer("render '" + score + "'");
        EXPECT_EQ(run.status, 1);
        // rfind with position 0 can match only at the start, so this checks a prefix: nothing may
        // be printed before this message.
        EXPECT_EQ(run.err.rfind("trvplay: " + score + test.where, 0), 0u) << run.err;
        std::vector<std::string> expected;
        if (!test.scoreText.empty()) {
            expected.push_back("song.trv");
        }
        // This listing has to be checked before old.wav is made below, or the directory would hold
        // one file more than expected.
        EXPECT_EQ(FilesIn(directory), expected) << "no output and no temporary file";

        // The second run fails for the same reason but names an existing target. A player that
        // opened or emptied the target before the score had compiled would lose the earlier render
        // here.
        std::string old = directory + "/old.wav";
        std::ofstream(old) << "an earlier render";
        EXPECT_EQ(RunPlayer("render '" + score + "' -o '" + old + "'").status, 1);
        EXPECT_EQ(ReadWhole(old), "an earlier render");
    }
}

TEST(Player, SuccessfulRenderReplacesAnOldFile) {
    std::string directory = FreshDirectory("replace");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string target = directory + "/scale.wav";
    std::ofstream(target) << "an earlier render";
    ASSERT_EQ(RunPlayer("render '" + score + "' -o '" + target + "'").status, 0);
    // The score lies in another folder, so the target must be the only entry: a second name would
    // be a temporary file that was not moved into place.
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"scale.wav"});
    ExpectWavHeader(ReadWhole(target));
}

TEST(Player, DeviceTargetIsWrittenInPlace) {
    std::string directory = FreshDirectory("device");
    std::string device = directory + "/null";
    // On Linux, character device 1, 3 is the null device. A private node is used so that a player
    // that replaces its target cannot harm the system's own /dev/null. Making one usually takes
    // root rights, hence the skip.
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    PlayerRun run = RunPlayer("render '" + score + "' -o '" + device + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file(device)) << "a device must never be renamed over";
    // The listing also shows that no temporary file was made beside the device and left there.
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"null"});
}

// The commands as the player lists them; play exists only where ALSA does.
#ifdef TRV_HAVE_PLAY
constexpr const char* commandList = "Commands: render play info check help";
#else
constexpr const char* commandList = "Commands: render info check help";
#endif

TEST(Player, BadUsageExitsWithTwoAndSaysWhatIsWrong) {
    // Quoted once here, so that a case can append the path to a command line as it is.
    std::string score = Quoted(WriteTemporaryScore(scaleScore, "scale.trv"));
    struct Case {
        std::string arguments;
        const char* message; // a part of the message
    };
    // Limits are tested just outside: 0 and 1025 for --jobs, four decimals for -t. A plain --to
    // counts whole milliseconds, so 1.5 is refused there though -t accepts it. Messages use the
    // long name even when the short one was typed, as with -o and --output. Standard input has no
    // file name to derive an output from, so "render -" asks for -o FILE, and a directory such as
    // dir/ does not help.
    const Case cases[] = {
        {"", "no command given"},
        {"dance " + score, "unknown command 'dance'"},
        {"rendr " + score, "did you mean 'render'?"},
        {"inof " + score, "did you mean 'info'?"},
        {"x", commandList},
        {"render", "needs at least one score"},
        {"render " + score + " -o", "option --output needs a value"},
        {"render " + score + " -o ''", "not an empty one"},
        {"render ''", "an empty name is not a score"},
        {"render " + score + " ''", "an empty name is not a score"},
        {"info ''", "an empty name is not a score"},
        {"render - - -o x.wav", "standard input (-) can be read only once"},
        {"render -", "add -o FILE"},
        {"render - -o dir/", "add -o FILE"},
        {"render " + score + " " + score + " -o x.wav", "-o FILE takes one score"},
        {"render " + score + " --stop-after 5", "unknown option '--stop-after'"},
        {"render " + score + " --loud", "unknown option '--loud'"},
        {"render " + score + " -x", "unknown option '-x'"},
        {"render " + score + " --to", "option --to needs a value"},
        {"render " + score + " --jobs 0", "--jobs needs a whole number from 1 to 1024, not '0'"},
        {"render " + score + " -j 1025", "--jobs needs a whole number from 1 to 1024"},
        {"render " + score + " -j two", "--jobs needs a whole number from 1 to 1024, not 'two'"},
        {"render " + score + " -j 2 --playback", "leave out --jobs"},
        {"render " + score + " --to soon", "--to needs a time"},
        {"render " + score + " --to -5", "--to needs a time"},
        {"render " + score + " --to 1.5", "--to needs a time"},
        {"render " + score + " --to 99999999999999999999", "--to needs a time"},
        {"render " + score + " -t 1.2345", "-t needs a time"},
        {"render " + score + " -t 1.", "-t needs a time"},
        {"render " + score + " -t .", "-t needs a time"},
        {"render " + score + " -t", "option --length needs a value"},
        {"render " + score + " --to 5 -t 1", "give one of them"},
        {"render " + score + " --raw=yes", "unknown option '--raw=yes'"},
        {"info", "needs at least one score"},
        {"info " + score + " -o out.wav", "unknown option '-o'"},
        {"info " + score + " --raw", "unknown option '--raw'"},
        {"help render info", "takes at most one command"},
        {"help rendr", "did you mean 'render'?"},
        {"--about extra", "unexpected argument 'extra'"},
        {"--about --config", "go alone"},
        {"--version --help", "go alone"},
        {"--version render", "unexpected argument 'render'"},
        {"render " + score + " --plugin", "option --plugin needs a value"},
        {"--plugin '' info " + score, "not an empty one"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("trvplay " + test.arguments);
        PlayerRun run = RunPlayer(test.arguments);
        EXPECT_EQ(run.status, 2);
        // Every usage error has the same frame: the program's name first, a hint to try the help,
        // and nothing on standard output, where a script would take it for a result.
        EXPECT_EQ(run.err.rfind("trvplay: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Try 'trvplay "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The option names in a help text: every "--name" of its option list.
std::vector<std::string> LongOptionsIn(const std::string& help) {
    std::vector<std::string> names;
    // The list runs from its heading to the next blank line. Searching from at + 1 steps over the
    // newline that belongs to the heading. If no blank line follows, end is npos and the loop
    // stops when find returns npos too.
    size_t at = help.find("\nOptions:\n");
    size_t end = help.find("\n\n", at + 1);
    // Each search begins one character past the last match. Any "--" in the list counts, so an
    // option mentioned in another one's description would be collected as well.
    while ((at = help.find("--", at + 1)) < end) {
        // A name ends at "=" or a space, so "--output=FILE" gives "--output"; one of the two has
        // to follow each name.
        size_t stop = help.find_first_of("= ", at);
        names.push_back(help.substr(at, stop - at));
    }
    return names;
}

TEST(Player, EveryWayOfAskingForHelpGivesTheSameText) {
    struct Case {
        const char* command;
        std::vector<std::string> options; // what its help must list
    };
    // The vectors are compared whole, so order counts too: an option added to, dropped from or
    // moved within a command's help needs the same change here.
    const Case cases[] = {
        {"render", {"--output", "--format", "--quality", "--raw", "--from", "--to", "--length",
                    "--from-bar", "--to-bar", "--jobs", "--playback", "--extended-read",
                    "--quiet", "--plugin", "--help"}},
        {"info", {"--details", "--json", "--plugin", "--help"}},
        {"check", {"--json", "--notes", "--plugin", "--help"}},
        {"help", {"--plugin", "--help"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.command);
        std::string command = test.command;
        PlayerRun help = RunPlayer("help " + command);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind("Usage: trvplay " + command + " ", 0), 0u) << help.out;
        EXPECT_EQ(LongOptionsIn(help.out), test.options) << help.out;
        // The last form names a plug-in that this test never makes, so help must be printed
        // without needing the library.
        for (const std::string& other : {command + " --help", command + " -h", "--help " + command,
                                         "-h " + command, command + " --plugin x.so --help"}) {
            PlayerRun run = RunPlayer(other);
            EXPECT_EQ(run.status, 0) << other;
            EXPECT_EQ(run.out, help.out) << other;
        }
    }
    // The general help is reached in three ways and must be the same text in each. Its option list
    // is checked apart from the commands' own, because it holds only options that need no command,
    // or may stand before one.
    PlayerRun overview = RunPlayer("--help");
    EXPECT_EQ(overview.status, 0);
    EXPECT_EQ(RunPlayer("help").out, overview.out);
    EXPECT_EQ(RunPlayer("-h").out, overview.out);
    for (const char* word : {"  render ", "  info ", "  help ", "TRVPLAY_PLUGIN", "128+N"}) {
        EXPECT_NE(overview.out.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(LongOptionsIn(overview.out),
              (std::vector<std::string>{"--about", "--config", "--plugin", "--version", "--help"}));
}

TEST(Player, VersionIsTheProjectsVersion) {
    // The third form adds a plug-in path for which no file is made here; the version must still be
    // printed, with no complaint on standard error.
    for (const char* option : {"--version", "-V", "--plugin x.so --version"}) {
        PlayerRun run = RunPlayer(option);
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.out, "trvplay " TRV_PROJECT_VERSION "\n") << option;
        EXPECT_EQ(run.err, "");
    }
}

TEST(Player, AboutAndConfigPrintThePlugInsMessagesToStandardOutput) {
    struct Case {
        const char* option;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {"--about", "About", "Tarvel Player, by Brennick"},
        {"--config", "Configuration", "Preset: 44/16/2."},
    };
    // Caption and text are looked for separately, so the layout between them may change without
    // breaking the test.
    for (const Case& test : cases) {
        PlayerRun run = RunPlayer(test.option);
        EXPECT_EQ(run.status, 0) << test.option;
        EXPECT_NE(run.out.find(test.caption), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(test.text), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << "what was asked for is not an error";
    }
}

TEST(Player, FindsThePlugInBesideItsRealPathUnlessTold) {
    std::string directory = FreshDirectory("alone");
    std::string player = directory + "/trvplay";
    // The copy stands alone in its directory, so the search beside the player finds nothing and
    // each successful case with it depends on --plugin or TRVPLAY_PLUGIN.
    fs::copy_file(playerPath, player);
    fs::permissions(player, fs::perms::owner_all);
    std::string links = FreshDirectory("links");
    fs::create_symlink(playerPath, links + "/trvplay");
    // The links directory holds no library either. Starting through these links works only if they
    // are followed to the real player, and the second link needs two steps.
    fs::create_symlink(links + "/trvplay", links + "/trvplay-again");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string library = TRV_BINARY_DIR "/bin/in_trv.so";
    // The file is long enough to hold an ELF header, so the loader reads one and rejects it; a
    // very short file would give a different message.
    std::string notALibrary = WriteTemporaryScore(std::string(4096, 'x'), "not-a-library.so");
    std::string info = " info " + Quoted(score);
    const std::string hint = "; name another with --plugin PATH or TRVPLAY_PLUGIN\n";
    struct Case {
        const char* what;
        std::string commandLine;
        std::string error; // the whole message when it fails
    };
    // Each row is a whole shell command, since the environment, PATH and current directory matter
    // as much as the arguments. The bare name is tried from the library's directory because the
    // system's loader would search its own paths for a name without a slash. With /nowhere.so in
    // the variable, success shows that --plugin wins. When started through PATH, the player is
    // called by a name that does not tell where it lies.
    const Case cases[] = {
        {"no library beside it", Quoted(player) + info,
         "trvplay: " + directory + "/in_trv.so: cannot load the plug-in library: No such file or "
         "directory (nor is there " + directory + "/../lib/trvplay/in_trv.so)" + hint},
        {"--plugin", Quoted(player) + " --plugin " + Quoted(library) + info, ""},
        {"--plugin after the command", Quoted(player) + info + " --plugin=" + Quoted(library), ""},
        {"a bare --plugin name is in the current directory",
         "cd " + Quoted(TRV_BINARY_DIR "/bin") + " && " + Quoted(player) + " --plugin in_trv.so" +
             info,
         ""},
        {"TRVPLAY_PLUGIN", "TRVPLAY_PLUGIN=" + Quoted(library) + " " + Quoted(player) + info, ""},
        {"--plugin before TRVPLAY_PLUGIN",
         "TRVPLAY_PLUGIN=/nowhere.so " + Quoted(player) + " --plugin " + Quoted(library) + info,
         ""},
        {"--plugin to nothing", Quoted(playerPath) + " --plugin /nonexistent/in_trv.so" + info,
         "trvplay: /nonexistent/in_trv.so: cannot load the plug-in library: No such file or "
         "directory" + hint},
        {"--plugin to a file that is no library",
         Quoted(playerPath) + " --plugin " + Quoted(notALibrary) + info,
         "trvplay: " + notALibrary + ": cannot load the plug-in library: invalid ELF header" +
             hint},
        {"found through PATH",
         "PATH=" + Quoted(TRV_BINARY_DIR "/bin") + ":\"$PATH\" trvplay" + info, ""},
        {"through a link on PATH", "PATH=" + Quoted(links) + ":\"$PATH\" trvplay" + info, ""},
        {"through a link to a link", Quoted(links + "/trvplay-again") + info, ""},
        {"from another directory", "cd / && " + Quoted(links + "/trvplay") + info, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PlayerRun run = RunShell(test.commandLine);
        EXPECT_EQ(run.status, test.error.empty() ? 0 : 1) << run.err;
        // The whole message is compared, not a part, so a successful case must print nothing at
        // all on standard error.
        EXPECT_EQ(run.err, test.error);
        if (test.error.empty()) {
            std::string length = std::to_string(ExpectedMilliseconds(CompiledBytes(score)));
            EXPECT_EQ(run.out, length + "\tscale.trv\n");
        }
    }
}

// Frame floor(MS x 44.1) is the first left out, whatever the blocks the plug-in writes.
TEST(Player, ToAndLengthCutThePcmAtTheirFrame) {
    std::string directory = FreshDirectory("cut");
    std::string score = WriteTemporaryScore(twoVoiceScore, "tune.trv");
    std::string pcm = AsText(RenderDirectly(score).pcm);
    uint64_t songFrames = pcm.size() / 4;
    // The longest cut inside the Song is one second. In a shorter Song, substr would quietly
    // return less than the frames the table names, and the cut would not be tested.
    ASSERT_GT(songFrames, 44100u) << "a Song longer than the cuts below";
    struct Case {
        std::string option;
        uint64_t frames;
    };
    // The frame counts are written out, not computed, so they do not share a formula with the
    // player. Both the plain milliseconds of --to and the seconds of -t are covered: 0.023 s is 23
    // ms, and 23 x 441 / 10 is 1014. Cuts far past the end expect the whole Song.
    const Case cases[] = {
        {"--to 0", 0},
        {"--to 1", 44},
        {"--to 10", 441},
        {"--to 13", 573},         // 573.3: just short of one 576-frame block
        {"--to 14", 617},         // 617.4: just past it
        {"--to=1000", 44100},
        {"-t 0", 0},
        {"-t 0.5", 22050},
        {"-t 1", 44100},
        {"-t0.023", 1014},        // 1014.3
        {"--length=0.01", 441},
        {"--to 99999999", songFrames},
        {"-t 99999", songFrames},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.option);
        // The same two names serve every case, so each render must replace the previous file
        // completely; leftover bytes of a longer one would show in the comparison.
        std::string wav = directory + "/cut.wav";
        std::string raw = directory + "/cut.raw";
        PlayerRun run = RunPlayer("render " + Quoted(score) + " " + test.option + " -o " +
                                  Quoted(wav));
        ASSERT_EQ(run.status, 0) << run.err;
        std::string file = ReadWhole(wav);
        ExpectWavHeader(file);
        EXPECT_TRUE(file.substr(wavHeaderBytes) == pcm.substr(0, test.frames * 4))
            << "the first " << test.frames << " frames, got " << (file.size() - 44) / 4;
        // The raw run repeats the cut without the header, so the limit has to count PCM bytes and
        // not file bytes.
        run = RunPlayer("render --raw " + Quoted(score) + " " + test.option + " -o " + Quoted(raw));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadWhole(raw) == pcm.substr(0, test.frames * 4));
    }
    // After two renders for every case, only the two final names may remain.
    EXPECT_EQ(FilesIn(directory), (std::vector<std::string>{"cut.raw", "cut.wav"}));
}

// Cut just before the end, a playback may both reach its end and be stopped: neither message
// may end the next score's playback early.
TEST(Player, EveryScoreOfABatchIsCutAtTheSameFrame) {
    std::string directory = FreshDirectory("cut-batch");
    std::string score = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string pcm = AsText(RenderDirectly(score).pcm);
    int32_t lengthMs = ExpectedMilliseconds(pcm.size());
    // The cut falls one millisecond before the end and is rounded down to a frame: a Song of 1000
    // ms would be cut at 999 ms, which is frame 44055.
    uint64_t frames = static_cast<uint64_t>(lengthMs - 1) * 441 / 10;
    std::string scores;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        std::string copy = directory + "/" + name + ".trv";
        // The copies have equal content but different names, because with a directory as target
        // each output takes its name from its score.
        fs::copy_file(score, copy);
        scores += " " + Quoted(copy);
    }
    // The slash at the end of the -o value makes it a directory, which lets one -o serve six
    // scores; --raw turns a.trv into a.raw.
    PlayerRun run = RunPlayer("render" + scores + " --raw --to " + std::to_string(lengthMs - 1) +
                              " -o " + Quoted(directory + "/"));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        // Every output is compared with the same slice, so a score cut early because of the one
        // before it fails under its own name.
        EXPECT_TRUE(ReadWhole(directory + "/" + name + ".raw") == pcm.substr(0, frames * 4))
            << name;
    }
}

} // namespace

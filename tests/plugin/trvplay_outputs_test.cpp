// Where trvplay render's output lands when the name is not a plain new file: a link the system
// makes up (/dev/stdout, /proc/self/fd/N) or a device is written in place as a stream and never
// replaced; a symbolic link is written through to its target; a file replaced keeps its
// permissions.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

// The PCM of the scale, as trvplay writes it raw.
std::string ScalePcm(const std::string& directory) {
    // Needs the scale.trv that ScaleDirectory() puts into the directory.
    return AsText(RenderDirectly(directory + "/scale.trv").pcm);
}

// The tests call this again with the same name for each case and rely on starting empty: mkfifo
// would fail on a fifo left from the case before, and the exact file lists would not match.
std::string ScaleDirectory(const char* name) {
    std::string directory = FreshDirectory(name);
    std::ofstream(directory + "/scale.trv") << scaleScore;
    return directory;
}

// The shell function lets the command lines say trvplay while running the player under test by its
// path, with its arguments passed on unchanged. A failed cd stops the line before anything is
// written elsewhere.
PlayerRun RunIn(const std::string& directory, const std::string& commandLine) {
    return RunShell("trvplay() { " + Quoted(playerPath) + " \"$@\"; }\ncd " + Quoted(directory) +
                    " && " + commandLine);
}

// The system's /dev/stdout is a link to /proc/self/fd/1; the tests make a link of their own like
// it, so that a player that replaced the link would replace no file of the system's.
const char* const standardOutputLink = "ln -s /proc/self/fd/1 stdout && ";

TEST(PlayerOutputs, LinksTheSystemMakesUpAreStreams) {
    struct Case {
        const char* what;
        std::string commandLine;
    };
    // Every case makes a link called stdout, even where the player does not write to it, so that
    // one file list fits them all. In the last case the reader starts in the background because
    // opening a fifo for writing blocks until someone reads it, and wait holds the shell until cat
    // has finished out.wav.
    const Case cases[] = {
        {"a link to standard output redirected to a file",
         std::string(standardOutputLink) + "trvplay render scale.trv -o stdout > out.wav"},
        {"/proc/self/fd/1 into a pipe",
         "ln -s fifo stdout && trvplay render scale.trv -o /proc/self/fd/1 | cat > out.wav"},
        {"a link to standard output with --playback",
         std::string(standardOutputLink) +
             "trvplay render --playback scale.trv -o stdout > out.wav"},
        {"a descriptor of its own", "ln -s fifo stdout && "
                                    "trvplay render scale.trv -o /proc/self/fd/3 3> out.wav"},
        {"a pipe", "ln -s fifo stdout && { cat fifo > out.wav & } && "
                   "trvplay render scale.trv -o fifo && wait"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string directory = ScaleDirectory("streams");
        ASSERT_EQ(mkfifo((directory + "/fifo").c_str(), 0600), 0);
        PlayerRun run = RunIn(directory, test.commandLine);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ExpectWavHeader(ReadWhole(directory + "/out.wav"));
        EXPECT_EQ(ReadWhole(directory + "/out.wav").substr(wavHeaderBytes), ScalePcm(directory));
        // The exact list also shows that no temporary file stays behind and that no output landed
        // under another name.
        EXPECT_EQ(FilesIn(directory),
                  (std::vector<std::string>{"fifo", "out.wav", "scale.trv", "stdout"}));
        EXPECT_TRUE(fs::is_symlink(directory + "/stdout")) << "the link stays";
    }
}

TEST(PlayerOutputs, AStreamKeepsItsPositionAndAppendMode) {
    std::string directory = ScaleDirectory("append");
    // Both renders reach out.raw through a descriptor opened with >>, so each must add to the end.
    // Truncating the file, replacing it or writing from offset 0 would lose "head" or the first
    // PCM. Raw output has no header, so the expected bytes are a plain concatenation.
    PlayerRun run = RunIn(directory, std::string(standardOutputLink) +
                                         "printf head > out.raw && "
                                         "trvplay render --raw scale.trv -o stdout >> out.raw && "
                                         "trvplay render --raw scale.trv -o stdout >> out.raw");
    EXPECT_EQ(run.status, 0) << run.err;
    std::string pcm = ScalePcm(directory);
    EXPECT_TRUE(ReadWhole(directory + "/out.raw") == "head" + pcm + pcm);
}

TEST(PlayerOutputs, ALinkIsWrittenThroughToItsTarget) {
    struct Case {
        const char* what;
        std::string setUp;   // makes link.wav
        std::string target;  // the file that gets the WAV
    };
    // A relative target counts from the directory of its link, not from the working directory:
    // link.wav leads to real/middle.wav, whose target out.wav means real/out.wav. In the second
    // case the link dangles until the render creates the file it names.
    const Case cases[] = {
        {"to an existing file", "mkdir real && echo old > real/out.wav && "
                                "ln -s real/out.wav link.wav", "real/out.wav"},
        {"to a file not made yet", "mkdir real && ln -s real/out.wav link.wav", "real/out.wav"},
        {"to a link to a file", "mkdir real && echo old > real/out.wav && "
                                "ln -s out.wav real/middle.wav && ln -s real/middle.wav link.wav",
         "real/out.wav"},
        {"by an absolute name", "mkdir real && ln -s \"$PWD/real/out.wav\" link.wav",
         "real/out.wav"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string directory = ScaleDirectory("links");
        PlayerRun run = RunIn(directory, test.setUp + " && trvplay render scale.trv -o link.wav");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(directory + "/link.wav")) << "the link stays a link";
        ExpectWavHeader(ReadWhole(directory + "/" + test.target));
        std::vector<std::string> files = FilesIn(directory);
        // Files in real/ are looked at too, since a temporary file could be left beside the target
        // as well as beside the link.
        EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const std::string& file) {
            return file.find(".trvplay-") != std::string::npos;
        }));
    }
    // A device behind a link must be written in place. A player with enough rights that renamed a
    // finished file onto the target would turn /dev/null into a regular file, which the last check
    // would notice.
    std::string directory = ScaleDirectory("device-link");
    PlayerRun run = RunIn(directory, "ln -s /dev/null null.wav && trvplay render scale.trv -o "
                                     "null.wav && trvplay render --playback scale.trv -o null.wav");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(directory + "/null.wav"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(PlayerOutputs, AReplacedFileKeepsItsPermissions) {
    // None of these modes is 0644, which a newly created file gets under the common umask of 022,
    // so a replacement that did not copy the old mode would show.
    for (fs::perms mode : {fs::perms(0640), fs::perms(0604), fs::perms(0755)}) {
        // The trace prints the mode in decimal: 0640 appears as 416.
        SCOPED_TRACE(static_cast<int>(mode));
        std::string directory = ScaleDirectory("modes");
        std::ofstream(directory + "/out.wav") << "old";
        fs::permissions(directory + "/out.wav", mode);
        // The three renders replace the same file in turn, so the later ones also start from a
        // file that the player itself wrote, and the mode has to survive each replacement.
        for (const char* how : {"", " --playback", " -j 3"}) {
            PlayerRun run =
                RunIn(directory, std::string("trvplay render scale.trv -o out.wav") + how);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(fs::status(directory + "/out.wav").permissions(), mode) << how;
        }
        ExpectWavHeader(ReadWhole(directory + "/out.wav"));
    }
}

} // namespace

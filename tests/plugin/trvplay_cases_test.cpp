// trvplay's command lines as a table: each runs in a directory of its own holding the same
// fixtures, and must give its exit status, create exactly its files (nothing else, no
// temporary left) with the PCM of their scores, leave the scores as they were, and say what
// went wrong in a message that names the user's file.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "player_run.h"
#include "score_files.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

// One path that must exist after the command. With an empty score CheckCase checks only that the
// path is there, so besides directories the tables use it for FLAC, Ogg and Opus files, whose
// bytes are not compared, and for scores the command line copies itself.
struct Output {
    // Parent directories need entries of their own: new/wav/good.wav also takes "new" and
    // "new/wav".
    std::string file;  // relative to the case's directory
    std::string score; // the fixture whose PCM it holds; empty for a directory
};

// Rows are filled by position, so a field added or moved shifts every table below. Only out may be
// left off the end of a row.
struct Case {
    const char* what;
    std::string commandLine; // a shell line in which trvplay is the built player
    // The status of the whole shell line, which need not be trvplay's: a pipeline gives that of
    // its last command, and a loop that handles failures itself ends with 0.
    int32_t status;
    // Lists what the shell line makes as well as what trvplay makes, in any order, since CheckCase
    // sorts.
    std::vector<Output> created;
    // A message that ends in a newline also fixes the end of its line, so nothing may follow the
    // reason there.
    std::string message; // a part of standard error; empty: standard error stays empty
    // Unlike message, an empty value checks nothing: the empty string is found in any output.
    std::string out = ""; // a part of standard output
};

// Must name exactly what MakeFixtures creates, directories and nested files included. A fixture
// added in only one of the two places fails every case.
const std::vector<std::string> fixtures = {
    "bad.trv", "good.trv", "link.trv", "notes.wav", "out", "pipe", "sub", "sub/inner.trv",
    "tune.trv",
};

// Needs an empty directory, as the link and the pipe cannot be made over existing names. Each
// ofstream is a temporary, closed at the end of its statement, so the scores are complete on disk
// before the player starts.
void MakeFixtures(const std::string& directory) {
    std::ofstream(directory + "/good.trv") << scaleScore;
    std::ofstream(directory + "/tune.trv") << twoVoiceScore;
    std::ofstream(directory + "/bad.trv") << badScore;
    std::ofstream(directory + "/notes.wav") << scaleScore; // a score whose name ends in .wav
    // The directories come before sub/inner.trv because an ofstream does not create missing
    // parents.
    fs::create_directories(directory + "/sub");
    fs::create_directories(directory + "/out");
    std::ofstream(directory + "/sub/inner.trv") << scaleScore;
    // The target is relative to the link's own directory, so it means this case's good.trv
    // wherever the directory lies.
    fs::create_symlink("good.trv", directory + "/link.trv");
    // Nothing ever writes to this pipe, so a player that simply opened it for reading would wait
    // forever instead of reporting it.
    ASSERT_EQ(mkfifo((directory + "/pipe").c_str(), 0600), 0);
}

// Renders a fixture at its first use and keeps the PCM for later cases. The key leaves out the
// directory, which is right only while every case has the same fixtures under the same names.
std::string ExpectedPcm(const std::string& directory, const std::string& score) {
    static std::map<std::string, std::string> rendered;
    // The lookup inserts an empty string for a new name, and empty stands for not rendered yet.
    // The reference lets the assignment below fill the map's own entry.
    std::string& pcm = rendered[score];
    if (pcm.empty()) {
        pcm = AsText(RenderDirectly(directory + "/" + score).pcm);
    }
    return pcm;
}

// Uses EXPECT throughout, so one wrong status does not hide what the command wrote or left behind.
// The files are looked at only after the shell has ended.
void CheckCase(const Case& test, const std::string& directory) {
    // The shell function lets the tables write plain trvplay while the built player runs, and "$@"
    // passes each argument on unsplit. The cd makes relative names and redirections land in the
    // case's directory.
    PlayerRun run = RunShell("trvplay() { " + Quoted(playerPath) + " \"$@\"; }\ncd " +
                             Quoted(directory) + " && " + test.commandLine);
    EXPECT_EQ(run.status, test.status) << run.err;
    if (test.message.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix of the first message, even where the expected part comes later.
        EXPECT_EQ(run.err.rfind("trvplay: ", 0), 0u) << run.err;
    }
    EXPECT_EQ(run.err.find(".trvplay-"), std::string::npos) << "a temporary name: " << run.err;
    EXPECT_NE(run.out.find(test.out), std::string::npos) << run.out;
    // Starts from the fixtures and adds the created paths, so the comparison below catches a
    // missing file, an extra one and a fixture that was removed.
    std::vector<std::string> expected = fixtures;
    for (const Output& output : test.created) {
        expected.push_back(output.file);
        if (output.score.empty()) {
            continue;
        }
        std::string file = ReadWhole(directory + "/" + output.file);
        // The extension alone decides how the bytes are read: m.out and a plain m are checked as
        // WAV, and only a lower-case .raw as bare PCM.
        bool raw = fs::path(output.file).extension() == ".raw";
        std::string pcm = ExpectedPcm(directory, output.score);
        if (!raw) {
            ExpectWavHeader(file);
            // substr throws when its start lies past the end. With the smaller value a file
            // shorter than a header becomes empty and fails the comparison instead.
            file = file.substr(std::min(file.size(), wavHeaderBytes));
        }
        // Compared inside EXPECT_TRUE so that a failure prints the two names and not both files'
        // binary contents.
        EXPECT_TRUE(file == pcm) << output.file << " holds the PCM of " << output.score;
    }
    // The vectors are compared in order and the created names were appended at the end: good.wav
    // has to move between good.trv and link.trv.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(directory), expected);
    // The listing compares names only, so a score written over in place would pass it. These two
    // are the scores that rows name as outputs.
    EXPECT_EQ(ReadWhole(directory + "/good.trv"), scaleScore) << "a score is never written over";
    EXPECT_EQ(ReadWhole(directory + "/notes.wav"), scaleScore) << "a score is never written over";
}

// Makes the directory anew for every row, so no row sees an earlier one's output and rows can be
// reordered or removed freely.
void CheckCases(const char* name, const std::vector<Case>& cases) {
    for (const Case& test : cases) {
        // The trace lasts for one pass of the loop and adds the row to each failure reported
        // inside the helpers, whose own lines are the same for all rows.
        SCOPED_TRACE(std::string(test.what) + ": " + test.commandLine);
        std::string directory = FreshDirectory(name);
        MakeFixtures(directory);
        CheckCase(test, directory);
    }
}

// 251 letters and the 4 of ".wav" make 255 bytes; the row that puts an x in front has 256 and must
// fail. A temporary name made by lengthening the output's name would already be too long at 255.
const std::string longName = std::string(251, 'n') + ".wav"; // NAME_MAX exactly

// A failed score gives status 1 but does not stop the ones after it: tune.wav is still expected
// after bad.trv and missing.trv. In the last row both spellings lead to out/good.wav, and the
// first result must stay.
TEST(PlayerCases, SeveralScoresInOneCall) {
    CheckCases("batch", {
        {"each beside its score", "trvplay render good.trv tune.trv sub/inner.trv", 0,
         {{"good.wav", "good.trv"}, {"tune.wav", "tune.trv"}, {"sub/inner.wav", "sub/inner.trv"}},
         ""},
        {"into a directory named with a slash", "trvplay render good.trv sub/inner.trv -o out/", 0,
         {{"out/good.wav", "good.trv"}, {"out/inner.wav", "sub/inner.trv"}}, ""},
        {"an existing directory is a directory", "trvplay render tune.trv -o out", 0,
         {{"out/tune.wav", "tune.trv"}}, ""},
        {"raw names in a directory", "trvplay render --raw good.trv -o out/", 0,
         {{"out/good.raw", "good.trv"}}, ""},
        {"FLAC names in a directory", "trvplay render --format=flac good.trv tune.trv -o out/", 0,
         {{"out/good.flac", ""}, {"out/tune.flac", ""}}, ""},
        {"a failure in the middle",
         "trvplay render good.trv bad.trv missing.trv tune.trv -o out/", 1,
         {{"out/good.wav", "good.trv"}, {"out/tune.wav", "tune.trv"}},
         "trvplay: bad.trv:1:6: error: ']' cannot start a statement; it means nothing in a "
         "score, and a comment starts with '/'\n"
         "trvplay: missing.trv: No such file or directory\n"},
        {"a missing output directory is made", "trvplay render good.trv tune.trv -o new/wav/", 0,
         {{"new", ""}, {"new/wav", ""}, {"new/wav/good.wav", "good.trv"},
          {"new/wav/tune.wav", "tune.trv"}},
         ""},
        {"a directory that cannot be made", "trvplay render good.trv -o good.trv/wav/", 1, {},
         "trvplay: good.trv/wav/: Not a directory\n"},
        {"a file named as a directory", "trvplay render good.trv -o good.trv/", 1, {},
         "trvplay: good.trv/: Not a directory\n"},
        {"two scores of one name into one directory",
         "trvplay render good.trv sub/../good.trv -o out/", 1, {{"out/good.wav", "good.trv"}},
         "trvplay: out/good.wav: was written from another score in this run already"},
    });
}

// Nearly every row lists no created file, so a failed write must leave no partial output. In the
// file size row the trap ignores XFSZ, which would otherwise kill the player at the limit;
// ignored, it lets the write fail with an error that can be reported.
TEST(PlayerCases, ErrorsGiveTheSystemsReasonForTheUsersFile) {
    CheckCases("errors", {
        {"missing score", "trvplay render missing.trv", 1, {},
         "trvplay: missing.trv: No such file or directory\n"},
        {"a directory as the score", "trvplay render sub", 1, {}, "trvplay: sub: Is a directory\n"},
        {"a pipe as the score", "trvplay render pipe", 1, {},
         "trvplay: pipe: is a pipe, not a score"},
        {"a pipe for info", "trvplay info pipe", 1, {}, "trvplay: pipe: is a pipe", "-1\tpipe\n"},
        {"a device", "trvplay info /dev/zero", 1, {}, "trvplay: /dev/zero: is a device"},
        {"an output in a missing directory", "trvplay render good.trv -o nowhere/x.wav", 1, {},
         "trvplay: nowhere/x.wav: No such file or directory\n"},
        {"an output under a file", "trvplay render good.trv -o sub/inner.trv/x.wav", 1, {},
         "trvplay: sub/inner.trv/x.wav: Not a directory\n"},
        {"the default name is taken by a directory", "mkdir good.wav && trvplay render good.trv",
         1, {{"good.wav", ""}}, "trvplay: good.wav: Is a directory\n"},
        {"a full device", "trvplay render good.trv -o /dev/full", 1, {},
         "trvplay: /dev/full: No space left on device\n"},
        {"a full device, raw", "trvplay render --raw good.trv -o /dev/full", 1, {},
         "trvplay: /dev/full: No space left on device\n"},
        {"a file too large to write",
         "trap '' XFSZ; ulimit -f 8; trvplay render good.trv -o big.wav", 1, {},
         "trvplay: big.wav: File too large\n"},
        {"a score that does not compile", "trvplay info bad.trv", 1, {},
         "trvplay: bad.trv:1:6: error: ']' cannot start a statement", "-1\tbad.trv\n"},
        {"a score that does not compile, played back", "trvplay render --playback bad.trv", 1,
         {}, "trvplay: bad.trv:1:6: error: ']' cannot start a statement"},
        {"a score that holds no music", "trvplay render - -o quiet.wav < /dev/null", 1, {},
         "trvplay: -: error: the score holds no notes or rests that play"},
    });
}

// The score is recognised as a file and not by its spelling, hence the rows with ./sub/../ and
// with links on either side. The notes.trv rows run in both orders, because an output may hit a
// score read earlier or later in the call. Status 2 marks contradictory or unknown options, status
// 1 a failure with a particular file.
TEST(PlayerCases, OutputNamesNeverTakeTheScoreAndSayTheirFormat) {
    CheckCases("names", {
        {"-o the score itself", "trvplay render good.trv -o good.trv", 1, {},
         "trvplay: good.trv: is the score good.trv itself"},
        {"-o another spelling of it", "trvplay render good.trv -o ./sub/../good.trv", 1, {},
         "trvplay: ./sub/../good.trv: is the score good.trv itself"},
        {"-o the target of a linked score", "trvplay render link.trv -o good.trv", 1, {},
         "is the score link.trv itself"},
        {"-o a link to the score", "trvplay render good.trv -o link.trv", 1, {},
         "is the score good.trv itself"},
        {"a score named .wav gets .wav added", "trvplay render notes.wav", 0,
         {{"notes.wav.wav", "notes.wav"}}, ""},
        {"-o the score named .wav", "trvplay render notes.wav -o notes.wav", 1, {},
         "is the score notes.wav itself"},
        {"an output that is another score of the call",
         "cp good.trv notes.trv && trvplay render notes.trv notes.wav", 1,
         {{"notes.trv", ""}, {"notes.wav.wav", "notes.wav"}},
         "trvplay: notes.wav: is the score notes.wav, which this call reads too;"},
        {"a later score's output is an earlier score",
         "cp good.trv notes.trv && trvplay render notes.wav notes.trv", 1,
         {{"notes.trv", ""}, {"notes.wav.wav", "notes.wav"}},
         "trvplay: notes.wav: is the score notes.wav, which this call reads too;"},
        {"--raw names the default .raw", "trvplay render --raw good.trv", 0,
         {{"good.raw", "good.trv"}}, ""},
        {"a name of NAME_MAX bytes", "trvplay render good.trv -o " + longName, 0,
         {{longName, "good.trv"}}, ""},
        {"a name past NAME_MAX", "trvplay render good.trv -o x" + longName, 1, {},
         "File name too long\n"},
        {"FLAC by its name", "trvplay render good.trv -o m.FLAC", 0, {{"m.FLAC", ""}}, ""},
        {"MP3 in capitals", "trvplay render good.trv -o m.MP3", 2, {}, "sox -t wav - m.MP3"},
        {"Ogg by its name", "trvplay render good.trv --output=m.oga", 0, {{"m.oga", ""}}, ""},
        {"a .raw name is raw PCM", "trvplay render good.trv -o m.raw", 0, {{"m.raw", "good.trv"}},
         ""},
        {"a .wav name with --raw", "trvplay render --raw good.trv -o m.wav", 2, {}, "drop --raw"},
        {"a .flac name with --raw", "trvplay render --raw good.trv -o m.flac", 2, {},
         "not flac; name it .raw or drop --raw"},
        {"an unknown extension lists the formats", "trvplay render good.trv -o m.out", 2, {},
         "m.out: .out is not a format trvplay writes (wav, flac, ogg, opus, raw)"},
        {"--format writes any name", "trvplay render good.trv --format=wav -o m.out", 0,
         {{"m.out", "good.trv"}}, ""},
        {"a name without an extension is WAV", "trvplay render good.trv -o m", 0,
         {{"m", "good.trv"}}, ""},
        {"--format names the default output", "trvplay render --format=opus good.trv", 0,
         {{"good.opus", ""}}, ""},
        {"an unknown --format", "trvplay render --format=mp3 good.trv", 2, {},
         "--format takes one of wav, flac, ogg, opus, raw, not 'mp3'"},
        {"--raw against --format", "trvplay render --raw --format=flac good.trv -o -", 2, {},
         "--raw and --format=flac ask for two formats"},
        {"--quality out of range", "trvplay render good.trv -o m.ogg --quality=11", 2, {},
         "--quality of ogg (Vorbis quality) takes 0 to 10, not '11'"},
        {"--quality of WAV", "trvplay render good.trv --quality=5", 2, {},
         "--quality applies to flac, ogg and opus, not wav"},
        {"info titles have no directories", "trvplay info sub/inner.trv ./good.trv", 0, {}, "",
         "\tinner.trv\n"},
    });
}

// Messages and info lines call standard input "-". Where the output goes through cat, the status
// is cat's, so a failing player shows only in standard error and in the bytes of piped.raw.
TEST(PlayerCases, StandardInputAndOutput) {
    CheckCases("streams", {
        {"a score from standard input", "trvplay render - -o in.wav < good.trv", 0,
         {{"in.wav", "good.trv"}}, ""},
        {"among other scores", "trvplay render good.trv - -o out/ < tune.trv", 2, {},
         "add -o FILE"},
        {"info of standard input", "trvplay info - < tune.trv", 0, {}, "", "\t-\n"},
        {"standard input that does not compile", "trvplay info good.trv - < bad.trv", 1, {},
         "trvplay: -:1:6: error: ']' cannot start a statement", "-1\t-\n"},
        {"a pipe into standard input", "cat good.trv | trvplay render - -o piped.wav", 0,
         {{"piped.wav", "good.trv"}}, ""},
        {"WAV to standard output", "trvplay render good.trv -o - > stdout.wav", 0,
         {{"stdout.wav", "good.trv"}}, ""},
        {"raw through a pipe", "trvplay render --raw good.trv -o - | cat > piped.raw", 0,
         {{"piped.raw", "good.trv"}}, ""},
        {"--about", "trvplay --about", 0, {}, "", "Tarvel Player, by Brennick"},
    });
}

// A script with set -e stops at the first score that fails; one that checks each status goes
// on and counts the failures.
TEST(PlayerCases, ShellLoopsSeeEveryFailure) {
    // The order within each loop carries the check: tune.trv follows bad.trv, so an out/tune.wav
    // would show that set -e had not stopped it. In the last row bad.trv, pipe and sub fail, which
    // makes 3, and the line still ends with 0 because echo comes last.
    CheckCases("loops", {
        {"set -e stops at the bad score",
         "set -e; for s in good.trv bad.trv tune.trv; do trvplay render \"$s\" -o out/; "
         "echo \"done $s\"; done", 1, {{"out/good.wav", "good.trv"}},
         "trvplay: bad.trv:1:6: error:", "done good.trv\n"},
        {"set -e stops at the missing score",
         "set -e; for s in tune.trv missing.trv good.trv; do trvplay info \"$s\"; done", 1, {},
         "trvplay: missing.trv: No such file or directory"},
        {"set -e passes good scores",
         "set -e; for s in good.trv tune.trv sub/inner.trv; do trvplay render \"$s\" -o out/; "
         "done; echo all", 0,
         {{"out/good.wav", "good.trv"}, {"out/tune.wav", "tune.trv"},
          {"out/inner.wav", "sub/inner.trv"}}, "", "all\n"},
        {"each status counted",
         "failed=0; for s in good.trv bad.trv pipe sub tune.trv; do "
         "trvplay render \"$s\" -o out/ || failed=$((failed + 1)); done; echo \"failed $failed\"",
         0, {{"out/good.wav", "good.trv"}, {"out/tune.wav", "tune.trv"}}, "trvplay: pipe: ",
         "failed 3\n"},
    });
}

} // namespace

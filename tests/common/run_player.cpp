// Running the built trvplay from a shell and collecting what it printed.
#include "common/run_player.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/temporary_scores.h"

namespace fs = std::filesystem;

// RunPlayer puts the quoted program path before the arguments, and RunShell runs the line with
// both outputs sent to files, then reads them back. The file names are fixed, so runs within one
// program must not overlap.
const std::string playerPath = TRV_BINARY_DIR "/bin/trvplay";

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char character : text) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and reopens them: it's becomes 'it'\''s'.
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

PlayerRun RunShell(const std::string& commandLine) {
    std::string out = trv::TemporaryScoreFolder() + "/player.out";
    std::string err = trv::TemporaryScoreFolder() + "/player.err";
    // A redirection inside the command line takes precedence over the group's.
    std::string line =
        "{ " + commandLine + "\n} >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null";
    int raw = std::system(line.c_str());
    // A shell ended by signal 11 gives 139.
    int32_t status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    PlayerRun run{status, ReadWhole(out), ReadWhole(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

PlayerRun RunPlayer(const std::string& arguments) {
    return RunShell(Quoted(playerPath) + " " + arguments);
}

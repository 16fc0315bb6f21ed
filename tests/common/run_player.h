// Running the built trvplay as a user does, from a shell, with standard input from /dev/null.
#pragma once

#include <cstdint>
#include <string>

extern const std::string playerPath;

struct PlayerRun {
    int32_t status; // the exit status, or 128 + N after signal N, as a shell reports it
    std::string out;
    std::string err;
};

std::string ReadWhole(const std::string& path);
// Runs a shell command line, standard input from /dev/null unless it redirects it.
PlayerRun RunShell(const std::string& commandLine);
// Runs trvplay with these arguments (shell words).
PlayerRun RunPlayer(const std::string& arguments);
// The string quoted for a POSIX shell.
std::string Quoted(const std::string& text);

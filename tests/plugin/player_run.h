// Running the built trvplay as a user does, from a shell, and reading what it left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const std::string playerPath;
constexpr size_t wavHeaderBytes = 44;

struct PlayerRun {
    int32_t status; // the exit status, or 128 + N after signal N, as a shell reports it
    std::string out;
    std::string err;
};

std::string ReadWhole(const std::string& path);
// Runs a shell command line, standard input from /dev/null unless it redirects it.
PlayerRun RunShell(const std::string& commandLine);
PlayerRun RunPlayer(const std::string& arguments);
// A directory of its own for each test, so that leftover files can be seen.
std::string FreshDirectory(const std::string& name);
// Every file and directory below directory, hidden ones included, as sorted relative paths.
std::vector<std::string> FilesIn(const std::string& directory);
// Checks every field of a 44-byte PCM WAV header against the data that follows it.
void ExpectWavHeader(const std::string& file);
std::string AsText(const std::vector<uint8_t>& bytes);
// The string quoted for a POSIX shell.
std::string Quoted(const std::string& text);

// Running the built trvplay as a user does, from a shell, and reading what it left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_player.h"

constexpr size_t wavHeaderBytes = 44;

// A directory of its own for each test, so that leftover files can be seen.
std::string FreshDirectory(const std::string& name);
// Every file and directory below directory, hidden ones included, as sorted relative paths.
std::vector<std::string> FilesIn(const std::string& directory);
// Checks every field of a 44-byte PCM WAV header against the data that follows it.
void ExpectWavHeader(const std::string& file);
std::string AsText(const std::vector<uint8_t>& bytes);

// Score files for the tests, written into a folder of this test program's own that is removed
// when the program ends.
#pragma once

#include <string>

namespace trv {

// The folder, made on first use.
const std::string& TemporaryScoreFolder();

// Writes the bytes as they stand (no line-end translation) to a file of the folder and returns
// its path: the given name, or a fresh numbered one when the name is empty.
std::string WriteTemporaryScore(const std::string& bytes, const std::string& name = "");

} // namespace trv

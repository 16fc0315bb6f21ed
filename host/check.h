// trvplay check: the score writer's compiler diagnostics, from the compiler linked into trvplay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Prints each score's errors, warnings or summary to standard output (a file that cannot be
// read to standard error); 1 when any score does not compile, else 0.
int32_t RunCheck(const std::vector<std::string>& scores);

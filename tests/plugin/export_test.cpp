// The shared library as the host loads it: it exports winampGetInModule2 and the extended
// entry points, and nothing else.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The names of the defined dynamic symbols, as nm lists them.
std::vector<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> names;
    if (pipe == nullptr) {
        return names;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) {
            names.push_back(name);
        }
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(SharedLibrary, ExportsOnlyTheEntryPoints) {
    std::vector<std::string> names = DefinedDynamicSymbols(TRV_BINARY_DIR "/bin/in_trv.so");
    std::sort(names.begin(), names.end());
    const std::vector<std::string> entryPoints = {
        "winampGetExtendedFileInfo",     "winampGetExtendedFileInfoW",
        "winampGetExtendedRead_close",   "winampGetExtendedRead_getData",
        "winampGetExtendedRead_open",    "winampGetExtendedRead_openW",
        "winampGetExtendedRead_setTime", "winampGetInModule2",
    };
    EXPECT_EQ(names, entryPoints);
}

} // namespace

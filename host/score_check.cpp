// Whether a score compiles, and if not its first error as LINE:COLUMN: MESSAGE, from the
// compiler built into trvplay: what `play --watch` shows while an edited score does not compile.
#include <fstream>
#include <iterator>

#include "compiler/compiler.h"
#include "play_command.h"

constexpr uint32_t messageCapacity = 512;

bool ScoreCompiles(const std::string& path, std::string* error) {
    trv::CompileReport report{nullptr, {}, {}, nullptr, 0};
    trv::BlockArena arena;
    trv::InitArena(&arena);
    const trv::Song* song = trv::CompileScore(&arena, path.c_str(), &report);
    trv::ReleaseAll(&arena);
    if (song != nullptr) {
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(file), {});
    trv::SourceText source{reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size())};
    char message[messageCapacity];
    trv::DescribeCompileFault(report.fault, source, message, messageCapacity);
    *error = message;
    if (report.fault.offset != trv::noOffset && report.fault.offset <= text.size()) {
        trv::SourcePosition position = trv::LocateOffset(source, report.fault.offset);
        *error = std::to_string(position.line) + ":" + std::to_string(position.column) + ": " +
                 *error;
    }
    return false;
}

// Whether a score compiles, and if not its first error as LINE:COLUMN: MESSAGE, in the words
// `trvplay check` uses: what `play --watch` shows while an edited score does not compile.
#include <trv/trv.h>

#include "play_command.h"

bool ScoreCompiles(const std::string& path, std::string* error) {
    trv_diagnostic diagnostic{};
    trv_song* song = trv_song_open_file(path.c_str(), &diagnostic);
    if (song != nullptr) {
        trv_song_free(song);
        return true;
    }
    *error = diagnostic.message;
    if (diagnostic.line != 0) {
        *error = std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column) +
                 ": " + *error;
    }
    return false;
}

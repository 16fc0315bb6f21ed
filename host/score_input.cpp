// The scores a command was given, checked before the plug-in sees them: the plug-in reads regular
// files only, so a pipe, a terminal or a directory is named as such here, and standard input
// ("-") is first copied into a temporary regular file that the plug-in then reads.
#include <cerrno>
#include <filesystem>

#include "player.h"

namespace fs = std::filesystem;

constexpr char standardInputName[] = "-";
// The piece size for copying and for reading, 65536 bytes. It does not limit a score, since both
// loops go on until fread returns 0.
constexpr size_t copyBufferBytes = 1 << 16;

// The copy of standard input, in a directory of its own so that its name can be "-", which the
// plug-in then shows as the title.
static std::string inputDirectory;
// Empty while there is no copy, which is how ReleaseScores knows what to remove. There is room for
// one copy only, so "-" may be resolved once until ReleaseScores has run.
static std::string inputCopy;

// Runs before ResolveScores, so bad names are refused before anything is copied. The names "a",
// "-", "-" count 2 and fail; "a", "-" count 1 and pass.
bool CheckScoreNames(const std::vector<std::string>& names, std::string* error) {
    size_t fromStandardInput = 0;
    for (const std::string& name : names) {
        if (name.empty()) {
            *error = "an empty name is not a score";
            return false;
        }
        fromStandardInput += name == standardInputName ? 1 : 0;
    }
    if (fromStandardInput > 1) {
        *error = "standard input (-) can be read only once";
        return false;
    }
    return true;
}

static bool CopyStream(std::FILE* from, std::FILE* to) {
    std::vector<char> buffer(copyBufferBytes);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), from)) > 0) {
        if (std::fwrite(buffer.data(), 1, got, to) != got) {
            return false;
        }
    }
    // fread returns 0 at the end of the input and on an error alike; only ferror tells a whole
    // copy from a broken one.
    return std::ferror(from) == 0;
}

static bool CopyStandardInput(std::string* error) {
    if (IsTerminal(stdin)) {
        *error = "standard input is a terminal; pipe a score into it or name a file";
        return false;
    }
    UseBinaryStandardInput();
    if (!CreateTemporaryDirectory(&inputDirectory, error)) {
        // Keeps ReleaseScores from trying to remove a directory that was not made.
        inputDirectory.clear();
        return false;
    }
    ArmCleanup(CleanupSlot::standardInputDirectory, inputDirectory);
    inputCopy = (fs::path(inputDirectory) / standardInputName).string();
    // Armed before fopen creates the file, so a signal at any moment after that finds the path to
    // remove.
    ArmCleanup(CleanupSlot::standardInputCopy, inputCopy);
    std::FILE* copy = std::fopen(inputCopy.c_str(), "wb");
    bool copied = copy != nullptr && CopyStream(stdin, copy);
    int32_t reason = errno;
    // fclose stands before copied in the condition, so the file is closed even after a failed
    // copy. Its result counts because buffered bytes may reach the disk only here.
    copied = copy != nullptr && std::fclose(copy) == 0 && copied;
    if (!copied) {
        *error = "cannot copy standard input: " + ErrnoReason(reason);
        ReleaseScores();
    }
    return copied;
}

// Appends a name and a path for each score: "-" keeps its name for messages while its path leads
// to the temporary copy. That copy must last until the scores have been read; ReleaseScores ends
// it. On failure the entries already appended stay in the list.
bool ResolveScores(const std::vector<std::string>& names, std::vector<ScoreFile>* scores,
                   std::string* error) {
    for (const std::string& name : names) {
        if (name == standardInputName && !CopyStandardInput(error)) {
            return false;
        }
        scores->push_back({name, name == standardInputName ? inputCopy : name});
    }
    return true;
}

// Removes the file first, because fs::remove takes a directory only when it is empty. Each path is
// disarmed after its removal, so a signal in between still cleans up. Clearing the strings makes a
// second call do nothing.
void ReleaseScores() {
    if (!inputCopy.empty()) {
        std::remove(inputCopy.c_str());
        DisarmCleanup(CleanupSlot::standardInputCopy);
        inputCopy.clear();
    }
    if (!inputDirectory.empty()) {
        std::error_code ignored;
        fs::remove(inputDirectory, ignored);
        DisarmCleanup(CleanupSlot::standardInputDirectory);
        inputDirectory.clear();
    }
}

// What a file that is not a regular one is, in the words a user expects.
static std::string NotARegularFile(const ScoreFile& score, fs::file_type type) {
    switch (type) {
    case fs::file_type::directory:
        return ErrnoReason(EISDIR);
    case fs::file_type::fifo:
        return "is a pipe, not a score file; to read a score from a pipe, name it - and feed it "
               "to standard input";
    case fs::file_type::character:
        return IsTerminalName(score.path) ? "is a terminal, not a score file"
                                          : "is a device, not a score file";
    default:
        return "is not a regular file";
    }
}

// The type is checked before fopen, since opening a pipe for reading can block until something
// writes to it. fs::status follows symbolic links, so a link to a regular file passes.
bool CheckScoreFile(const ScoreFile& score, std::string* reason) {
    std::error_code error;
    fs::file_status status = fs::status(score.path, error);
    if (error) {
        *reason = error.message();
        return false;
    }
    if (status.type() != fs::file_type::regular) {
        *reason = NotARegularFile(score, status.type());
        return false;
    }
    // Opened only to learn whether it can be read, with the system's reason if not.
    std::FILE* file = std::fopen(score.path.c_str(), "rb");
    if (file == nullptr) {
        *reason = ErrnoReason(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

// Replaces the text with the file's bytes unchanged, zero bytes included. It does not look at the
// file's type, so CheckScoreFile goes first. After a read error the text holds the part that was
// read.
bool ReadScoreText(const ScoreFile& score, std::string* text, std::string* reason) {
    std::FILE* file = std::fopen(score.path.c_str(), "rb");
    if (file == nullptr) {
        *reason = ErrnoReason(errno);
        return false;
    }
    text->clear();
    std::vector<char> buffer(copyBufferBytes);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        text->append(buffer.data(), got);
    }
    // Asked before fclose, after which the stream may not be used.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *reason = "cannot read the file";
    }
    return !failed;
}

int32_t TakeScoreOperands(const CommandEntry& command, const CommandLine& line,
                          std::vector<ScoreFile>* scores) {
    std::string error;
    if (line.operands.empty()) {
        return ReportUsageError(&command, "needs at least one score");
    }
    if (!CheckScoreNames(line.operands, &error)) {
        return ReportUsageError(&command, error);
    }
    // Copying standard input is the one step of ResolveScores that reports failure, so the error
    // is put under "-". Unlike the two checks above, it is a file failure, not a usage error.
    if (!ResolveScores(line.operands, scores, &error)) {
        ReportError(standardInputName, error);
        return exitFileFailed;
    }
    return exitSuccess;
}

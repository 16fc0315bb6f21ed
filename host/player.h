// The pieces of trvplay, the stand-alone player: commands and options described by tables and
// read with getopt_long, the checks on scores and output names, the PCM file writer, the render
// source that drives the plug-in's Play, and the loading of the plug-in library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "plugin/winamp.h"

constexpr int32_t exitSuccess = 0;
constexpr int32_t exitFileFailed = 1;
constexpr int32_t exitBadUsage = 2;

// command_line.cpp: every option of every command, by what it means.
enum class OptionId : int32_t {
    help, version, about, config, plugin, output, raw, from, to, length, device, jobs, playback,
    details, format, quality, quiet, json, warningsAs, noWarnings, notes, fromBar, toBar, watch,
    loop, extendedRead
};

struct OptionEntry {
    OptionId id;
    const char* longName;  // without the leading "--"
    char shortName;        // 0 when there is none
    const char* valueName; // nullptr for an option without a value
    const char* help;      // one line of the command's help
};

struct OptionValue {
    OptionId id;
    std::string value; // empty for an option without a value
};

// What the command line said to one command, in the order it said it.
struct CommandLine {
    std::vector<OptionValue> options;
    std::vector<std::string> operands;
};

struct CommandEntry {
    const char* name;
    const char* operands; // e.g. "SCORE..."
    const char* summary;  // one line for the list of commands
    const char* details;  // the help text after the options, one paragraph a line
    std::span<const OptionEntry> options;
    int32_t (*run)(const CommandLine& line);
};

// Reads options from argv[1..argc) with getopt_long until the end, or with stopAtOperand until
// the first operand; *next is then the index of the first argument not read. False with *error
// set for an unknown option or a missing or empty value.
bool ReadOptions(int argc, char** argv, std::span<const OptionEntry> entries, bool stopAtOperand,
                 CommandLine* line, int32_t* next, std::string* error);
bool HasOption(const CommandLine& line, OptionId id);
// The value of the last occurrence, or nullptr when the option was not given.
const std::string* LastValue(const CommandLine& line, OptionId id);

// commands.cpp: the table of commands and the options that every command and the bare program
// take; finding a command; the message funnels.
extern const CommandEntry renderCommand;
extern const CommandEntry infoCommand;
extern const CommandEntry checkCommand; // check_command.cpp: the score writer's diagnostics
extern const CommandEntry helpCommand;
extern const CommandEntry playCommand; // only where ALSA is (TRV_HAVE_PLAY)
std::span<const CommandEntry* const> Commands();
std::span<const OptionEntry> GlobalOptions();
// The command's own options followed by those every command takes.
std::vector<OptionEntry> OptionsOf(const CommandEntry& command);
const CommandEntry* FindCommand(const std::string& name);
// The command whose name is closest to a mistyped one, or nullptr when none is close.
const CommandEntry* NearestCommand(const std::string& name);
// Names the mistake, the nearest command and the list of commands; returns exitBadUsage.
int32_t ReportUnknownCommand(const std::string& name);
// Prints "trvplay: COMMAND: message" and where its help is; returns exitBadUsage.
int32_t ReportUsageError(const CommandEntry* command, const std::string& message);
// Prints "trvplay: FILE: reason".
void ReportError(const std::string& file, const std::string& reason);
// Why the plug-in gave no PCM for a score that could be read.
constexpr char doesNotPlayReason[] = "does not compile or holds no music";
constexpr char outOfMemoryReason[] = "out of memory";
// Names the file a command works on from now on, for the message if memory runs out.
void WorkOn(const std::string& file);
// Removes every file being made and prints "trvplay: FILE: out of memory" for the file worked
// on; returns exitFileFailed.
int32_t ReportOutOfMemory();
// printable_text.cpp: the text with each control character shown as an escape (\n, \t, \r,
// \033).
std::string Printable(const std::string& text);

// help.cpp
void PrintOverview(std::FILE* stream);
void PrintCommandHelp(const CommandEntry& command, std::FILE* stream);
int32_t RunHelp(const CommandLine& line);

// render_command.cpp, info_command.cpp, plugin_messages.cpp
int32_t RunRender(const CommandLine& line);
int32_t RunInfo(const CommandLine& line);
// --about and --config: the plug-in's message box, shown on standard output.
int32_t ShowPluginMessage(OptionId which, const CommandLine& line);

// time_options.cpp: times on the command line, and the end of a stretch of PCM as an
// exclusive frame number.
enum class PlainTimeUnit { milliseconds, seconds };
// The forms a time may take, for messages: "MS, M:SS[.mmm], ...".
extern const char timeForms[];
// A plain number in the plain unit (seconds with up to three decimals), M:SS[.mmm],
// H:MM:SS[.mmm], or a number with the unit ms (whole) or s (up to three decimals), as whole
// milliseconds. False for anything else.
bool ParseTimeMs(const std::string& text, PlainTimeUnit plain, uint64_t* ms);
constexpr uint64_t noEndFrame = UINT64_MAX;
// --to TIME: frame floor(MS x 44.1).
bool ParseEndMilliseconds(const std::string& text, uint64_t* endFrame);
// -t TIME (plain: seconds): the time after startMs, so that it ends where --to would at
// startMs + TIME.
bool ParseLengthSeconds(const std::string& text, uint64_t startMs, uint64_t* endFrame);
// --from TIME: whole milliseconds that the plug-in can be asked to seek to (at most INT32_MAX).
constexpr int32_t noStart = -1;
bool ParseStartMilliseconds(const std::string& text, int32_t* startMs);
// --from-bar N, --to-bar N: a bar number from 1.
bool ParseBarNumber(const std::string& text, uint32_t* bar);
// The frame a time on the command line stands for: floor(MS x 44.1).
uint64_t FrameAtMilliseconds(uint64_t milliseconds);
// The last whole millisecond at or before the frame: FrameAtMilliseconds of it is at most frame,
// and at most 44 frames before it.
uint64_t MillisecondsAtFrame(uint64_t frame);

// bar_positions.cpp: with a bar from 1 (0 for none given), the start of bar fromBar as its
// frame and as the last millisecond at or before it, and the end of bar toBar as an exclusive
// frame; false with *reason set when the score does not compile or has fewer bars.
struct BarRange {
    uint64_t startFrame;
    int32_t startMs;
    uint64_t endFrame;
};
bool FindBarRange(const std::string& path, uint32_t fromBar, uint32_t toBar, BarRange* range,
                  std::string* reason);
// "M:SS.mmm", or "H:MM:SS.mmm" from an hour on: a time as --from takes it back.
std::string ClockText(uint64_t ms);

// score_input.cpp: the scores a command was given, checked before the plug-in sees them.
struct ScoreFile {
    std::string name; // as the user gave it; "-" is standard input
    std::string path; // what the plug-in reads: name, or the copy of standard input
};
// Empty names and more than one "-" are usage errors; false with *error set.
bool CheckScoreNames(const std::vector<std::string>& names, std::string* error);
// Copies standard input into a temporary regular file when a name is "-". False with *error
// set when standard input is a terminal or cannot be read.
bool ResolveScores(const std::vector<std::string>& names, std::vector<ScoreFile>* scores,
                   std::string* error);
// A command's operands as its scores, checked and resolved: exitSuccess with *scores set, or the
// exit status once the usage error or the failure has been reported.
int32_t TakeScoreOperands(const CommandEntry& command, const CommandLine& line,
                          std::vector<ScoreFile>* scores);
// Removes the copy of standard input, if one was made.
void ReleaseScores();
// Whether the plug-in can be handed the file: false with *reason set for a missing file, a
// directory, a pipe, a terminal or anything else that is not a regular readable file.
bool CheckScoreFile(const ScoreFile& score, std::string* reason);

// score_failure.cpp: what to say of a score the plug-in gave no PCM for, as check says it.
struct ScoreFailure {
    std::string where;  // FILE, or FILE:LINE:COLUMN for a fault at a symbol
    std::string reason; // the system's reason, or "error: MESSAGE"
};
ScoreFailure ExplainScoreFailure(const ScoreFile& score);
// Prints "trvplay: WHERE: REASON".
void ReportScoreFailure(const ScoreFile& score);
// Reads the whole score; false with *reason set.
bool ReadScoreText(const ScoreFile& score, std::string* text, std::string* reason);

// score_json.cpp: check --json and info --json, one object a line for each score.
struct ScoreReport {
    std::string json;   // the object, without a line end
    bool ok;            // the score compiles
    int32_t warnings;   // warnings among its diagnostics
};
// Diagnostics: the error, and the warnings (and notes) when asked for.
ScoreReport ReportScoreAsJson(const ScoreFile& score, bool warnings, bool notes);

// output_names.cpp: where each render goes.
// The score's name with its extension replaced by extension (".wav"), never the score's own name.
std::string DefaultTarget(const std::string& score, const std::string& extension);
// The default name's file part inside directory.
std::string TargetInDirectory(const std::string& directory, const std::string& score,
                              const std::string& extension);
// -o names a directory: it ends with a separator or is an existing directory.
bool IsDirectoryName(const std::string& output);
// Both names exist and are the same file (by device and inode where the system has them).
bool IsSameFile(const std::string& first, const std::string& second);

// wav_header.cpp: the one PCM format trvplay writes, and its WAV header.
constexpr int32_t pcmSampleRate = 44100;
constexpr int32_t pcmChannels = 2;
constexpr int32_t pcmBitsPerSample = 16;
constexpr int32_t pcmBytesPerFrame = pcmChannels * pcmBitsPerSample / 8;
constexpr uint64_t pcmFramesPerTenMs = pcmSampleRate / 100; // 441: every 10 ms is a whole frame
constexpr uint32_t wavHeaderBytes = 44;
// The host's volume scale runs from 0 (silent) to this (as made).
constexpr int32_t fullVolume = 255;
// The ALSA device `play` uses when --device names none.
constexpr const char* defaultSoundDevice = "default";
constexpr uint64_t mostWavDataBytes = UINT32_MAX - (wavHeaderBytes - 8);
void MakeWavHeader(uint8_t* header, uint32_t dataBytes); // wavHeaderBytes at header

// pcm_file.cpp: a WAV or raw PCM file that appears whole under its name or not at all.
constexpr uint64_t unknownPcmBytes = UINT64_MAX;
constexpr char tooLongForWav[] =
    "too long for a WAV file of unknown length; leave out --playback (RF64) or use --raw";
struct PcmFile {
    std::string target;    // the user's name; "-" is standard output
    std::string path;      // where a file goes: the target with its links followed
    std::string temporary; // the hidden name it has until it takes path's; empty when none
    bool raw;              // no header
    bool unnamed;          // an unnamed file, given a name only once complete
    std::FILE* stream;     // the file being made, the device or standard output
    uint64_t dataBytes;    // PCM bytes accepted so far
    uint64_t knownBytes;   // the PCM bytes announced at the open, or unknownPcmBytes
    int32_t keptMode;      // the permissions of the file it replaces, or noMode
    std::string error;     // the reason of the first failure
};
// How a writer hands its PCM over: blocks of a few kB, or stretches of a hundred kB and more.
enum class PcmPieces : int32_t { small, large };
// Creates the file (or opens the device); false with file->error set. With the length known
// the WAV header goes first and every target streams; a WAV too long for its header is refused
// here, before anything is rendered. A WAV of unknown length needs a file it can rewind.
bool OpenPcmFile(PcmFile* file, const std::string& target, bool raw, uint64_t knownBytes,
                 PcmPieces pieces);
// False with file->error set once a write failed or the PCM outgrew a WAV file.
bool WritePcm(PcmFile* file, const uint8_t* bytes, size_t count);
// Completes the header and puts the file under its name, with the permissions of the file it
// replaces; false with file->error set, and then nothing of it is left behind.
bool FinishPcmFile(PcmFile* file);
// Removes whatever OpenPcmFile created; for a run that failed.
void AbandonPcmFile(PcmFile* file);

// temporary_files.cpp: short random names, which fit any directory.
// Creates a new file with a short random name in directory; nullptr with errno set.
std::FILE* CreateTemporaryFile(const std::string& directory, std::string* path);
// Gives an unnamed file a new short random name in directory; false with errno set.
bool NameUnnamedFile(std::FILE* file, const std::string& directory, std::string* path);
// A new directory with a short random name under the system's temporary directory.
bool CreateTemporaryDirectory(std::string* path, std::string* error);

// signal_cleanup.cpp: the files being made, removed when a signal ends the run.
enum class CleanupSlot : int32_t { partialOutput, standardInputCopy, standardInputDirectory };
// Every signal that would end the process removes every armed path and then ends it as the
// signal would have.
void InstallSignalCleanup();
void ArmCleanup(CleanupSlot slot, const std::string& path);
void DisarmCleanup(CleanupSlot slot);
// Removes every armed path now, for a run that ends without a signal before it could.
void RemoveArmedPaths();

// posix/system.cpp, win32/system.cpp: what differs between the systems.
std::string ErrnoReason(int32_t error);
std::string LastRenameReason();  // after RenameReplacing failed
std::string LastLibraryReason(); // after OpenLibrary failed, without the library's name
bool IsTerminal(std::FILE* stream);
bool IsTerminalName(const std::string& path); // a device that is a terminal
void UseBinaryStandardInput();
// A new file that did not exist before; nullptr with errno set (EEXIST when it did).
std::FILE* CreateNewFile(const std::string& path);
// Where an output named target goes. A regular file, or nothing yet, is made anew beside path
// (the target with its symbolic links followed) and put in its place; anything else (a device,
// a pipe, a link the system makes up such as /dev/stdout) is written where it is, as a stream.
constexpr int32_t noMode = -1;
struct OutputPlace {
    bool stream;     // written in place
    std::string path; // the file to make, for an output that is not a stream
    int32_t mode;     // the permissions of the regular file there now, or noMode
};
// False with *reason set when the links cannot be followed.
bool PlaceOutput(const std::string& target, OutputPlace* place, std::string* reason);
// The stream for an output written in place: standard output itself when target is the file
// that standard output is, so that its position and its append mode hold.
std::FILE* OpenInPlace(const std::string& target);
// A new file in directory that has no name, where the system can make one; nullptr otherwise.
std::FILE* CreateUnnamedFile(const std::string& directory);
// Links an unnamed file under path, which must not exist; false with errno set.
bool LinkUnnamedFile(std::FILE* file, const std::string& path);
// Gives the file being made the permissions of the one it replaces; false with errno set.
bool KeepPermissions(std::FILE* file, int32_t mode);
// The directory temporary files go to: TMPDIR when set and not empty, or the system's.
std::string TemporaryDirectoryBase();
// Removes a file or an empty directory; safe in a signal handler.
void RemovePathNow(const char* path);
// The program's file with every link resolved; empty when the system cannot tell.
std::string ExecutablePath();
// While the plug-in shows a message, standard error goes to standard output: returns what
// RestoreMessages needs.
int32_t SendMessagesToStandardOutput();
void RestoreMessages(int32_t saved);

// plugin_loader.cpp: the library loaded as the media player loads it, its host members filled.
// The extended read entry points, as found in the library; open is nullptr when it has none.
struct ExtendedRead {
    intptr_t (*open)(const char* fileName, int* size, int* bps, int* nch, int* srate);
    size_t (*getData)(intptr_t handle, char* dest, size_t len, int* killswitch);
    int (*setTime)(intptr_t handle, int milliseconds);
    void (*close)(intptr_t handle);
};
// The extended file information, narrow form; nullptr when the library has none.
using ExtendedFileInfo = int (*)(const char* fileName, const char* key, char* value,
                                 int valueSize);
struct PluginHost {
    In_Module* module;
    void* window; // receives the plug-in's end message
    ExtendedRead extendedRead;
    ExtendedFileInfo extendedFileInfo;
};
// Loads the library that --plugin, TRVPLAY_PLUGIN or the installed layout names, and calls
// Init; false after reporting why it cannot be loaded.
bool StartPlugin(const CommandLine& line, PluginHost* host);
void StopPlugin(PluginHost* host);

// playback_render.cpp: PCM from the module record's Play, into a file opened when the plug-in
// opens its output, from startMs (reached through the plug-in's seek) and cut at endFrame.
// False with *error set; *errorFile names what failed.
struct AudioSettings;  // audio_file.h
struct ProgressLine;
struct RenderJob {
    const ScoreFile* score;
    std::string target;
    const AudioSettings* audio; // the format and its tags
    ProgressLine* progress;     // where the render shows how far it is
    int32_t startMs;     // noStart plays from the Song's start
    uint64_t startFrame; // the first frame: where startMs starts, or a bar's first frame, which
                         // the library reaches exactly and the plug-in's seeks, in whole
                         // milliseconds, at startMs
    uint64_t endFrame;   // exclusive, from the Song's start; noEndFrame plays to the end
    uint32_t jobs;       // reading threads, for the library or the extended read
};
bool RenderThroughPlayback(const PluginHost& host, const RenderJob& job, std::string* errorFile,
                           std::string* error);

// extended_render.cpp: PCM through the plug-in's extended read, as the media player's converter
// reads it: no playback threads, the Song split into stretches read by job.jobs threads, each
// with a handle of its own, and written in order as they arrive.
bool RenderThroughExtendedRead(const PluginHost& host, const RenderJob& job,
                               std::string* errorFile, std::string* error);

// library_render.cpp: PCM through the library, the default: one Song compiled once and read by
// job.jobs threads, each with a player of its own put at its stretches by frame.
bool RenderThroughLibrary(const RenderJob& job, std::string* errorFile, std::string* error);
// The exact frames of the score's Song, as the library compiles it; false with *error set.
bool SongFramesOf(const ScoreFile& score, uint64_t* frames, std::string* error);
Out_Module* PlaybackOutputModule();

// trvplay render: each score into a WAV, FLAC, Ogg Vorbis, Opus or raw PCM file beside it, into
// a directory, into a named file or to standard output, optionally cut at an end time. A failed
// score is reported and the others still rendered; nothing is written over a score or left
// half-written.
#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "audio_file.h"

namespace fs = std::filesystem;

// Turns a parsed command line into one RenderRequest and works through its scores in the order
// given, with one plug-in started for the whole run. RunRender has the options checked in full
// before it makes a directory, resolves a score or starts the plug-in, so a usage error leaves
// nothing behind. RenderScore then settles target, title and stretch for each score and hands a
// RenderJob to one of three readers. The list of targets written so far passes from score to
// score, so that a later output cannot replace an earlier one.
constexpr char standardStreamName[] = "-";

// Built before the table below, which points into it.
static const std::string qualityHelp = QualityHelp();

// An entry with a value name (FILE, TIME, N) is read with LastValue, so the last of several wins;
// one with nullptr there is a switch, read with HasOption. A 0 in place of the letter means the
// option has a long form only.
static const OptionEntry renderOptions[] = {
    {OptionId::output, "output", 'o', "FILE",
     "write to FILE (- is standard output), or into FILE if it is a directory"},
    {OptionId::format, "format", 0, "FORMAT",
     "write wav, flac, ogg (Vorbis), opus or raw, whatever the output's name"},
    {OptionId::quality, "quality", 0, "Q", qualityHelp.c_str()},
    {OptionId::raw, "raw", 0, nullptr, "write headerless PCM (signed 16-bit LE, left first)"},
    {OptionId::from, "from", 0, "TIME", "start at TIME (MS, M:SS.mmm, 1.5s...), seeking there"},
    {OptionId::to, "to", 0, "TIME", "end at TIME: frame floor(MS x 44.1) is the first left out"},
    {OptionId::length, "length", 't', "TIME",
     "end TIME after the output's start (plain: seconds, up to 3 decimals)"},
    {OptionId::fromBar, "from-bar", 0, "N", "start at bar N as written (the first is 1)"},
    {OptionId::toBar, "to-bar", 0, "N", "end with bar N as written, at its bar line"},
    {OptionId::jobs, "jobs", 'j', "N", "read the PCM on N threads (default: one per core)"},
    {OptionId::playback, "playback", 0, nullptr,
     "play through the plug-in's module record, as the player plays"},
    {OptionId::extendedRead, "extended-read", 0, nullptr,
     "read through the plug-in's extended read, as the player's converter does"},
    {OptionId::quiet, "quiet", 'q', nullptr, "show no progress line on a terminal"},
};

// This text states limits and rules that the functions below enforce, such as which options
// exclude each other and what an output may be named, so a change to either needs the other
// changed too.
static const char renderDetails[] =
    "The PCM is 44,100 Hz, 16-bit, stereo, as the plug-in plays it. The output's extension\n"
    "chooses its format: .wav, .flac, .ogg or .oga (Ogg Vorbis), .opus (resampled to 48 kHz)\n"
    "or .raw; a name without one is WAV, and --format chooses for standard output or against\n"
    "the name. A WAV past 4 GiB is RF64. FLAC decodes to exactly the PCM; FLAC, Ogg and Opus\n"
    "carry the score's name as TITLE and trvplay's as ENCODER. Without -o each output goes\n"
    "beside its score, named after it with the format's extension (.wav by default); an\n"
    "existing directory, or a name ending in /, takes every output under such a name. A score\n"
    "named - is read from standard input and needs -o. An output appears whole or not at all\n"
    "and is never a score of the call; a link is written through to its target, a file\n"
    "replaced keeps its permissions, and a device or pipe is written in place; every format\n"
    "streams to a pipe in constant memory. The score is compiled once by the library and its\n"
    "Song read on every core, the same bytes whatever --jobs is, and encoded on a thread of its\n"
    "own; --extended-read reads it through the plug-in's extended read instead, as the media\n"
    "player's converter does, and --playback plays it through the plug-in's module record, one\n"
    "block after another. On a terminal a line shows how far a render lasting over half a\n"
    "second has come.\n"
    "A TIME is milliseconds (1500; seconds for -t), a clock M:SS[.mmm] or H:MM:SS[.mmm]\n"
    "(1:30.250), or a number with a unit, ms or s (1500ms, 1.5s). A bar as written is one\n"
    "that the score writes: each M, and a last bar without M that holds notes; a bar that a\n"
    "repeat ( ) or an R plays again is that bar where it is first played. --from-bar starts\n"
    "at the bar's first frame (with --playback or --extended-read, whose seeks take whole\n"
    "milliseconds, at the millisecond at or before it). A start past the end warns. -o DIR/\n"
    "makes the directory, and those above it, where missing.\n";

// What the command line asks of the whole call, the same for every score. ReadRequest fills it
// step by step and stops at the first mistake, so the fields may be relied on only after it has
// returned true. What differs between scores, such as the frames that a bar number stands for,
// goes into each score's RenderJob instead.
struct RenderRequest {
    std::vector<std::string> scores;
    std::string output;     // empty: beside each score
    bool outputIsDirectory; // output names the directory for every score
    bool raw;
    bool formatGiven;       // --format, which the output's name does not override
    AudioSettings audio;    // the format and quality; the title is each score's
    bool quiet;
    int32_t startMs;   // noStart renders from the Song's start
    uint64_t endFrame; // exclusive, from the Song's start; noEndFrame renders to the end
    std::string length; // -t as given, counted from each score's start; empty: none
    uint32_t fromBar;  // 0: none; the start then comes from the score's bars
    uint32_t toBar;    // 0: none; the end then comes from the score's bars
    uint32_t jobs;     // reading threads
    bool playback;     // through the module record's Play instead
    bool extendedRead; // through the plug-in's extended read instead
};

// Far more threads than any machine has cores: a larger number is a typing mistake.
constexpr uint32_t mostJobs = 1024;

// hardware_concurrency may return 0 when the number of cores cannot be told; one thread then
// reads. The upper bound keeps the default within what --jobs itself accepts.
static uint32_t DefaultJobs() {
    uint32_t cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, mostJobs);
}

static bool ReadJobs(const CommandLine& line, RenderRequest* request, std::string* error) {
    const std::string* jobs = LastValue(line, OptionId::jobs);
    request->playback = HasOption(line, OptionId::playback);
    request->extendedRead = HasOption(line, OptionId::extendedRead);
    // Set before any return that succeeds, so a call without --jobs still carries a usable count.
    // With --playback the count stays in the request, but giving --jobs as well is refused below.
    request->jobs = DefaultJobs();
    if (request->playback && request->extendedRead) {
        *error = "--playback and --extended-read are two ways of reading; give one of them";
        return false;
    }
    if (jobs == nullptr) {
        return true;
    }
    if (request->playback) {
        *error = "--playback plays on the plug-in's own threads; leave out --jobs";
        return false;
    }
    uint32_t value = 0;
    for (char digit : *jobs) {
        // Testing value before the next digit is added keeps the product small: at most 1024 goes
        // in, so at most 10249 comes out and nothing overflows. "1024" ends as 1024 and passes;
        // "1025" ends as 1025 and fails the range check below; "99999" has reached 9999 when its
        // fifth digit comes, and is set to 0. An empty value also stays 0, so one check refuses
        // them all.
        if (digit < '0' || digit > '9' || value > mostJobs) {
            value = 0;
            break;
        }
        value = value * 10 + static_cast<uint32_t>(digit - '0');
    }
    if (value == 0 || value > mostJobs) {
        *error = "--jobs needs a whole number from 1 to " + std::to_string(mostJobs) + ", not '" +
                 *jobs + "'";
        return false;
    }
    request->jobs = value;
    return true;
}

// --from TIME: the stretch starts where the player would land after a seek to TIME.
static bool ReadStart(const CommandLine& line, RenderRequest* request, std::string* error) {
    const std::string* from = LastValue(line, OptionId::from);
    const std::string* fromBar = LastValue(line, OptionId::fromBar);
    // Both fields get their "not given" values first, since ReadEnd looks at them to find out
    // where the stretch starts and whether that is known yet.
    request->startMs = noStart;
    request->fromBar = 0;
    if (from != nullptr && fromBar != nullptr) {
        *error = "--from and --from-bar both give the start; give one of them";
        return false;
    }
    // The limit in the message is the largest signed 32-bit number of milliseconds: 596:31:23.647
    // is 2,147,483.647 seconds, or 2,147,483,647 ms, the most that startMs can hold.
    if (from != nullptr && !ParseStartMilliseconds(*from, &request->startMs)) {
        *error = "--from needs a time up to 596:31:23.647 (" + std::string(timeForms) +
                 "), not '" + *from + "'";
        return false;
    }
    if (fromBar != nullptr && !ParseBarNumber(*fromBar, &request->fromBar)) {
        *error = "--from-bar needs a bar number from 1, not '" + *fromBar + "'";
        return false;
    }
    return true;
}

// --to and --to-bar count from the Song's start, -t from the start of the stretch.
static bool ReadEnd(const CommandLine& line, RenderRequest* request, std::string* error) {
    const std::string* to = LastValue(line, OptionId::to);
    const std::string* length = LastValue(line, OptionId::length);
    const std::string* toBar = LastValue(line, OptionId::toBar);
    // noStart is a marker and not a time, so it becomes 0 here before it can be taken for a number
    // of milliseconds.
    uint64_t start = request->startMs == noStart ? 0 : static_cast<uint64_t>(request->startMs);
    request->endFrame = noEndFrame;
    request->toBar = 0;
    // Each comparison counts as 0 or 1, so the sum is the number of ways in which the end was
    // given.
    if ((to != nullptr) + (length != nullptr) + (toBar != nullptr) > 1) {
        *error = "--to, --to-bar and -t all give the end; give one of them";
        return false;
    }
    if (to != nullptr && !ParseEndMilliseconds(*to, &request->endFrame)) {
        *error = "--to needs a time (" + std::string(timeForms) + "), not '" + *to + "'";
        return false;
    }
    // This parse serves only to refuse a malformed length before any work begins. Its result is
    // dropped because the start may still depend on a score's bars; the text is kept, and
    // PlaceStretch parses it again once the start is known.
    uint64_t ignored = 0;
    if (length != nullptr && !ParseLengthSeconds(*length, 0, &ignored)) {
        *error = "-t needs a time (seconds with at most three decimals, M:SS[.mmm], 1500ms...), "
                 "not '" + *length + "'";
        return false;
    }
    request->length = length != nullptr ? *length : "";
    if (toBar != nullptr && !ParseBarNumber(*toBar, &request->toBar)) {
        *error = "--to-bar needs a bar number from 1, not '" + *toBar + "'";
        return false;
    }
    // With --from-bar the start frame is not known until the score has been looked at, so the
    // comparison is left out. Equal times pass: --from 1000 with --to 1000 asks for an empty
    // stretch, not a backward one.
    if (to != nullptr && request->fromBar == 0 && request->endFrame < FrameAtMilliseconds(start)) {
        *error = "--to must not come before --from";
        return false;
    }
    // fromBar is 0 when --from-bar is absent, so --to-bar alone passes. Equal numbers are accepted
    // too, and ask for that one bar.
    if (request->toBar != 0 && request->toBar < request->fromBar) {
        *error = "--to-bar must not come before --from-bar";
        return false;
    }
    return true;
}

// The stretch of one score: its bars, and -t counted from its start.
static bool PlaceStretch(const RenderRequest& request, const ScoreFile& score, RenderJob* job,
                         std::string* reason) {
    job->startMs = request.startMs;
    job->startFrame =
        request.startMs == noStart ? 0 : FrameAtMilliseconds(static_cast<uint64_t>(request.startMs));
    job->endFrame = request.endFrame;
    if (request.fromBar != 0 || request.toBar != 0) {
        // The range goes in holding the ends that the request gives as times, so --from can be
        // joined with --to-bar, or --from-bar with --to. All three values are taken back
        // afterwards, because a start from a bar changes both the frame and the millisecond to
        // seek to.
        BarRange range{job->startFrame, job->startMs, job->endFrame};
        if (!FindBarRange(score.path, request.fromBar, request.toBar, &range, reason)) {
            return false;
        }
        job->startFrame = range.startFrame;
        job->startMs = range.startMs;
        job->endFrame = range.endFrame;
    }
    if (request.length.empty()) {
        return true;
    }
    // A bar may start between two milliseconds, so the length is converted on its own, from 0, and
    // added to the exact start frame. With -t 1.5 and a bar starting at frame 1000, the length is
    // 66,150 frames and the stretch ends before frame 67,150.
    if (request.fromBar != 0) {
        uint64_t length = 0;
        ParseLengthSeconds(request.length, 0, &length);
        job->endFrame = job->startFrame + length;
        return true;
    }
    // Here the start is a whole number of milliseconds, so the parser gets it along with the
    // length and gives the end frame directly, counted from the Song's start.
    uint64_t start = job->startMs == noStart ? 0 : static_cast<uint64_t>(job->startMs);
    ParseLengthSeconds(request.length, start, &job->endFrame);
    return true;
}

// A start past the end gives an empty output: most likely not what was meant.
static void WarnOfStartPastEnd(const PluginHost& host, const ScoreFile& score, int32_t startMs) {
    if (startMs == noStart) {
        return;
    }
    // A negative length means that none is known: if GetFileInfo leaves the -1 or reports a
    // negative value itself, no warning is given. A start exactly at the end is not warned of
    // either. The render goes on in every case.
    int32_t lengthMs = -1;
    host.module->GetFileInfo(score.path.c_str(), nullptr, &lengthMs);
    if (lengthMs >= 0 && startMs > lengthMs) {
        std::fprintf(stderr, "trvplay: %s: warning: starts at %s, past the end at %s\n",
                     score.name.c_str(), ClockText(static_cast<uint64_t>(startMs)).c_str(),
                     ClockText(static_cast<uint64_t>(lengthMs)).c_str());
    }
}

static bool ReadOutput(const CommandLine& line, RenderRequest* request, std::string* error) {
    const std::string* output = LastValue(line, OptionId::output);
    request->output = output != nullptr ? *output : "";
    request->outputIsDirectory = output != nullptr && IsDirectoryName(*output);
    bool fromStandardInput = false;
    for (const std::string& score : request->scores) {
        fromStandardInput = fromStandardInput || score == standardStreamName;
    }
    // Both the default target and a name inside a directory are built from the score's name, which
    // standard input does not have. One such score among several is enough to refuse the call.
    if (fromStandardInput && (output == nullptr || request->outputIsDirectory)) {
        *error = "a score read from standard input has no name to give its output; add -o FILE";
        return false;
    }
    if (output == nullptr || request->outputIsDirectory) {
        return true;
    }
    if (request->scores.size() > 1) {
        *error = "-o FILE takes one score; for several give a directory, -o DIR/";
        return false;
    }
    if (*output == standardStreamName && IsTerminal(stdout)) {
        *error = "will not write binary PCM to a terminal; redirect it (> FILE) or pipe it "
                 "(| aplay, | sox -t wav - -d)";
        return false;
    }
    // The operands are tried in order, so TargetFormat runs only when the output's name is to
    // choose the format. On success its choice replaces the default from ReadFormat; on failure
    // its message is already in error.
    if (*output == standardStreamName || request->formatGiven ||
        TargetFormat(*output, request->raw, &request->audio.format, error)) {
        return true;
    }
    // -o naming the score itself is the greater mistake, which rendering it reports.
    for (const std::string& score : request->scores) {
        if (IsSameFile(*output, score)) {
            // TargetFormat's message has to go, since RunRender prints any text left in error when
            // a later step fails. The format stays unsettled by the name, which does no harm:
            // CheckTarget refuses this target before anything is rendered.
            error->clear();
            return true;
        }
    }
    return false;
}

// --format and --raw, before -o's extension has its say.
static bool ReadFormat(const CommandLine& line, RenderRequest* request, std::string* error) {
    const std::string* name = LastValue(line, OptionId::format);
    request->formatGiven = name != nullptr;
    request->audio.format = request->raw ? AudioFormat::raw : AudioFormat::wav;
    if (name == nullptr) {
        return true;
    }
    if (!FormatOfName(*name, &request->audio.format)) {
        *error = "--format takes one of " + FormatNames() + ", not '" + *name + "'";
        return false;
    }
    // --raw beside --format=raw asks for the same thing twice and passes; only a differing format
    // is a contradiction.
    if (request->raw && request->audio.format != AudioFormat::raw) {
        *error = "--raw and --format=" + *name + " ask for two formats; give one of them";
        return false;
    }
    return true;
}

// --quality within the chosen format's range; the format is known by now.
static bool ReadQuality(const CommandLine& line, RenderRequest* request, std::string* error) {
    const std::string* text = LastValue(line, OptionId::quality);
    AudioFormat format = request->audio.format;
    request->audio.quality = defaultQuality;
    // Asked before looking for --quality, so that a format this check refuses fails the call even
    // when no quality was given.
    if (!FormatBuiltIn(format, error)) {
        return false;
    }
    if (text == nullptr) {
        return true;
    }
    const QualityRange* range = QualityOf(format);
    if (range == nullptr) {
        *error = std::string("--quality applies to flac, ogg and opus, not ") + NameOf(format);
        return false;
    }
    int32_t value = 0;
    bool digits = !text->empty() && text->size() < 4;
    for (char digit : *text) {
        digits = digits && digit >= '0' && digit <= '9';
        value = value * 10 + (digit - '0');
    }
    if (!digits || value < range->least || value > range->most) {
        *error = std::string("--quality of ") + NameOf(format) + " (" + range->meaning +
                 ") takes " + std::to_string(range->least) + " to " + std::to_string(range->most) +
                 ", not '" + *text + "'";
        return false;
    }
    request->audio.quality = value;
    return true;
}

static bool ReadRequest(const CommandLine& line, RenderRequest* request, std::string* error) {
    request->scores = line.operands;
    request->raw = HasOption(line, OptionId::raw);
    request->quiet = HasOption(line, OptionId::quiet);
    if (request->scores.empty()) {
        *error = "needs at least one score";
        return false;
    }
    // The order matters, as later steps read what earlier ones set: ReadEnd needs the start and
    // its bar, ReadOutput needs to know whether --format was given, and ReadQuality needs the
    // final format, which ReadOutput may still change. The first step that fails ends the chain
    // with its own message in error.
    return CheckScoreNames(request->scores, error) && ReadStart(line, request, error) &&
           ReadEnd(line, request, error) && ReadJobs(line, request, error) &&
           ReadFormat(line, request, error) && ReadOutput(line, request, error) &&
           ReadQuality(line, request, error);
}

// Needs the final format, whose extension goes into names built from the score. A single named
// output, "-" included, is returned exactly as given.
static std::string TargetFor(const RenderRequest& request, const ScoreFile& score) {
    std::string extension = DefaultExtensionOf(request.audio.format);
    if (request.output.empty()) {
        return DefaultTarget(score.name, extension);
    }
    return request.outputIsDirectory ? TargetInDirectory(request.output, score.name, extension)
                                     : request.output;
}

// What would make writing target wrong, checked before the plug-in plays anything: it must be
// no score of this call, the one rendered or any other, so that no score is written over
// before it is read.
static bool CheckTarget(const std::string& target, const ScoreFile& rendered,
                        const std::vector<ScoreFile>& scores,
                        const std::vector<std::string>& written, std::string* reason) {
    if (target == standardStreamName) {
        return true;
    }
    std::error_code error;
    // The form with an error code does not throw; a target that does not exist yet simply counts
    // as no directory and goes on to the next checks.
    if (fs::is_directory(target, error)) {
        *reason = ErrnoReason(EISDIR);
        return false;
    }
    // The address tells the score being rendered from the others, which works because the caller
    // passes an element of this same vector. A copy would get the wrong wording.
    for (const ScoreFile& score : scores) {
        if (IsSameFile(target, score.path)) {
            *reason = "is the score " + score.name +
                      (&score == &rendered ? " itself" : ", which this call reads too") +
                      "; give the output another name";
            return false;
        }
    }
    // Two scores can lead to one target, for instance inside a shared directory. The first output
    // stands and the second score is refused.
    for (const std::string& earlier : written) {
        if (IsSameFile(target, earlier)) {
            *reason = "was written from another score in this run already; give -o a name";
            return false;
        }
    }
    return true;
}

// The title tag is the one the plug-in gives the score; the progress line names it as given,
// with its place among several.
static bool RenderScore(const PluginHost& host, const RenderRequest& request,
                        const std::vector<ScoreFile>& scores, size_t place,
                        std::vector<std::string>* written) {
    const ScoreFile& score = scores[place];
    WorkOn(score.name);
    std::string target = TargetFor(request, score);
    std::string reason;
    if (!CheckScoreFile(score, &reason)) {
        ReportError(score.name, reason);
        return false;
    }
    if (!CheckTarget(target, score, scores, *written, &reason)) {
        ReportError(target, reason);
        return false;
    }
    char title[fileInfoTitleCapacity];
    host.module->GetFileInfo(score.path.c_str(), title, nullptr);
    AudioSettings audio{request.audio.format, request.audio.quality, title};
    size_t count = request.scores.size();
    // The place counts from 1 for the reader: the second of three scores gets "2/3 " before its
    // name, and a single score gets nothing.
    std::string among =
        count > 1 ? std::to_string(place + 1) + "/" + std::to_string(count) + " " : "";
    bool shown = !request.quiet && IsTerminal(stderr);
    ProgressLine progress{shown, among + score.name, 0, {}, {}, false};
    // The job holds pointers to the score, settings and progress line, so it must not outlive this
    // call. The start and end given here are placeholders that PlaceStretch replaces.
    RenderJob job{&score, target, &audio, &progress, noStart, 0, noEndFrame, request.jobs};
    if (!PlaceStretch(request, score, &job, &reason)) {
        // This one reason serves as a signal as well as a message: it means that the score itself
        // does not play, and ReportScoreFailure then reports on the score in place of the bare
        // text.
        if (reason == doesNotPlayReason) {
            ReportScoreFailure(score);
        } else {
            ReportError(score.name, reason);
        }
        return false;
    }
    WarnOfStartPastEnd(host, score, job.startMs);
    std::string errorFile;
    bool rendered = false;
    // ReadJobs refuses --playback together with --extended-read, so at most one of the two flags
    // is set and the order of these tests decides nothing. Each reader names in errorFile the file
    // that its failure is about.
    if (request.playback) {
        rendered = RenderThroughPlayback(host, job, &errorFile, &reason);
    } else if (request.extendedRead) {
        rendered = RenderThroughExtendedRead(host, job, &errorFile, &reason);
    } else {
        rendered = RenderThroughLibrary(job, &errorFile, &reason);
    }
    if (!rendered && reason == doesNotPlayReason) {
        ReportScoreFailure(score); // the reader tells only that it gave no PCM
        return false;
    }
    if (!rendered) {
        ReportError(errorFile, reason);
        return false;
    }
    // Only a finished output is recorded, so a target whose render failed remains open to a later
    // score.
    written->push_back(target);
    return true;
}

// -o DIR/ makes the directory, and those above it, where they are missing, as mkdir -p does;
// one that cannot be made fails every score, and is reported once.
static bool CheckOutputDirectory(const RenderRequest& request) {
    if (!request.outputIsDirectory) {
        return true;
    }
    std::error_code error;
    fs::file_status status = fs::status(request.output, error);
    if (fs::is_directory(status)) {
        return true;
    }
    if (fs::exists(status)) {
        ReportError(request.output, ErrnoReason(ENOTDIR));
        return false;
    }
    // A missing directory also sets error, and that is the case to go on with. Other errors end
    // here, such as a path that leads through a regular file.
    if (error && error != std::errc::no_such_file_or_directory) {
        ReportError(request.output, error.message());
        return false;
    }
    // Success is judged by error and not by the return value, which tells only whether a directory
    // was newly made.
    fs::create_directories(request.output, error);
    if (error) {
        ReportError(request.output, error.message());
        return false;
    }
    return true;
}

int32_t RunRender(const CommandLine& line) {
    RenderRequest request;
    std::string error;
    if (!ReadRequest(line, &request, &error)) {
        return ReportUsageError(&renderCommand, error);
    }
    std::vector<ScoreFile> scores;
    // CheckOutputDirectory reports its own failure and leaves error empty, while ResolveScores can
    // leave its reason there. Printing only a non-empty text avoids a second, blank report. The
    // directory is checked first, so no score is resolved for an output that has nowhere to go.
    if (!CheckOutputDirectory(request) || !ResolveScores(request.scores, &scores, &error)) {
        if (!error.empty()) {
            ReportError(standardStreamName, error);
        }
        return exitFileFailed;
    }
    PluginHost host;
    if (!StartPlugin(line, &host)) {
        // StopPlugin must not be called on this path: there is no module to quit, and StartPlugin
        // has already cleaned up after itself. Only the scores are left to release.
        ReleaseScores();
        return exitFileFailed;
    }
    std::vector<std::string> written;
    int32_t status = exitSuccess;
    // A failure is remembered in status but does not end the loop, so the exit code tells of it
    // even when the last score succeeds.
    for (size_t place = 0; place < scores.size(); ++place) {
        if (!RenderScore(host, request, scores, place, &written)) {
            status = exitFileFailed;
        }
    }
    // The plug-in quits first, while the score files it was given are still in place.
    StopPlugin(&host);
    ReleaseScores();
    return status;
}

// RunRender passes this entry's address to ReportUsageError, so the entry and its function refer
// to each other.
const CommandEntry renderCommand = {
    .name = "render",
    .operands = "SCORE...",
    .summary = "Write each score as a WAV, FLAC, Ogg Vorbis, Opus or raw PCM file",
    .details = renderDetails,
    .options = renderOptions,
    .run = RunRender,
};

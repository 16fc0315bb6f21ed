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

constexpr char standardStreamName[] = "-";

// Built before the table below, which points into it.
static const std::string qualityHelp = QualityHelp();

static const OptionEntry renderOptions[] = {
    {OptionId::output, "output", 'o', "FILE",
     "write to FILE (- is standard output), or into FILE if it is a directory"},
    {OptionId::format, "format", 0, "FORMAT",
     "write wav, flac, ogg (Vorbis), opus or raw, whatever the output's name"},
    {OptionId::quality, "quality", 0, "Q", qualityHelp.c_str()},
    {OptionId::raw, "raw", 0, nullptr, "write headerless PCM (signed 16-bit LE, left first)"},
    {OptionId::from, "from", 0, "MS", "start at MS ms (frame floor(MS x 44.1)), seeking there"},
    {OptionId::to, "to", 0, "MS", "end at MS ms: frame floor(MS x 44.1) is the first left out"},
    {OptionId::length, "length", 't', "SECONDS",
     "end SECONDS after the output's start (up to 3 decimals)"},
    {OptionId::jobs, "jobs", 'j', "N", "read the PCM on N threads (default: one per core)"},
    {OptionId::playback, "playback", 0, nullptr,
     "play through the module record, as the player plays, instead of reading"},
    {OptionId::quiet, "quiet", 'q', nullptr, "show no progress line on a terminal"},
};

static const char renderDetails[] =
    "The PCM is 44,100 Hz, 16-bit, stereo, as the plug-in plays it. The output's extension\n"
    "chooses its format: .wav, .flac, .ogg or .oga (Ogg Vorbis), .opus (resampled to 48 kHz)\n"
    "or .raw; a name without one is WAV, and --format chooses for standard output or against\n"
    "the name. A WAV past 4 GiB is RF64. FLAC decodes to exactly the PCM; FLAC, Ogg and Opus\n"
    "carry the score's name as TITLE and trvplay's as ENCODER. Without -o each output goes\n"
    "beside its score, named after it with the format's extension (.wav by default); an\n"
    "existing directory, or a name ending in /, takes every output under such a name. A score\n"
    "named - is read from standard input and needs -o. An output appears whole or not at all,\n"
    "never replaces its own score, and is removed if a signal ends the render; every format\n"
    "streams to a pipe in constant memory. The PCM is read as the media player's converter\n"
    "reads it, on every core, the same bytes whatever --jobs is, and encoded on a thread of its\n"
    "own; --playback plays it through the module record instead, one block after another. On a\n"
    "terminal a line shows how far a render lasting over half a second has come.\n";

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
    uint32_t jobs;     // reading threads
    bool playback;     // through the module record's Play instead
};

// Far more threads than any machine has cores: a larger number is a typing mistake.
constexpr uint32_t mostJobs = 1024;

static uint32_t DefaultJobs() {
    uint32_t cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, mostJobs);
}

static bool ReadJobs(const CommandLine& line, RenderRequest* request, std::string* error) {
    const std::string* jobs = LastValue(line, OptionId::jobs);
    request->playback = HasOption(line, OptionId::playback);
    request->jobs = DefaultJobs();
    if (jobs == nullptr) {
        return true;
    }
    if (request->playback) {
        *error = "--playback plays on the plug-in's own threads; leave out --jobs";
        return false;
    }
    uint32_t value = 0;
    for (char digit : *jobs) {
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

// --from MS: the stretch starts where the player would land after a seek to MS.
static bool ReadStart(const CommandLine& line, int32_t* startMs, std::string* error) {
    const std::string* from = LastValue(line, OptionId::from);
    *startMs = noStart;
    if (from != nullptr && !ParseStartMilliseconds(*from, startMs)) {
        *error = "--from needs a whole number of milliseconds, at most 2147483647, not '" + *from +
                 "'";
        return false;
    }
    return true;
}

// --to counts from the Song's start, -t from the start of the stretch.
static bool ReadEnd(const CommandLine& line, int32_t startMs, uint64_t* endFrame,
                    std::string* error) {
    const std::string* to = LastValue(line, OptionId::to);
    const std::string* length = LastValue(line, OptionId::length);
    uint64_t start = startMs == noStart ? 0 : static_cast<uint64_t>(startMs);
    *endFrame = noEndFrame;
    if (to != nullptr && length != nullptr) {
        *error = "--to and -t both give the end; give one of them";
        return false;
    }
    if (to != nullptr && !ParseEndMilliseconds(*to, endFrame)) {
        *error = "--to needs a whole number of milliseconds, not '" + *to + "'";
        return false;
    }
    if (length != nullptr && !ParseLengthSeconds(*length, start, endFrame)) {
        *error = "-t needs seconds with at most three decimals, not '" + *length + "'";
        return false;
    }
    if (to != nullptr && *endFrame < FrameAtMilliseconds(start)) {
        *error = "--to must not come before --from";
        return false;
    }
    return true;
}

static bool ReadOutput(const CommandLine& line, RenderRequest* request, std::string* error) {
    const std::string* output = LastValue(line, OptionId::output);
    request->output = output != nullptr ? *output : "";
    request->outputIsDirectory = output != nullptr && IsDirectoryName(*output);
    bool fromStandardInput = false;
    for (const std::string& score : request->scores) {
        fromStandardInput = fromStandardInput || score == standardStreamName;
    }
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
    if (*output == standardStreamName || request->formatGiven ||
        TargetFormat(*output, request->raw, &request->audio.format, error)) {
        return true;
    }
    // -o naming the score itself is the greater mistake, which rendering it reports.
    for (const std::string& score : request->scores) {
        if (IsSameFile(*output, score)) {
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
    return CheckScoreNames(request->scores, error) &&
           ReadStart(line, &request->startMs, error) &&
           ReadEnd(line, request->startMs, &request->endFrame, error) &&
           ReadJobs(line, request, error) && ReadFormat(line, request, error) &&
           ReadOutput(line, request, error) && ReadQuality(line, request, error);
}

static std::string TargetFor(const RenderRequest& request, const ScoreFile& score) {
    std::string extension = DefaultExtensionOf(request.audio.format);
    if (request.output.empty()) {
        return DefaultTarget(score.name, extension);
    }
    return request.outputIsDirectory ? TargetInDirectory(request.output, score.name, extension)
                                     : request.output;
}

// What would make writing target wrong, checked before the plug-in plays anything.
static bool CheckTarget(const std::string& target, const ScoreFile& score,
                        const std::vector<std::string>& written, std::string* reason) {
    if (target == standardStreamName) {
        return true;
    }
    std::error_code error;
    if (fs::is_directory(target, error)) {
        *reason = ErrnoReason(EISDIR);
        return false;
    }
    if (IsSameFile(target, score.path)) {
        *reason = "is the score " + score.name + " itself; give the output another name";
        return false;
    }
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
                        const ScoreFile& score, size_t place, std::vector<std::string>* written) {
    std::string target = TargetFor(request, score);
    std::string reason;
    if (!CheckScoreFile(score, &reason)) {
        ReportError(score.name, reason);
        return false;
    }
    if (!CheckTarget(target, score, *written, &reason)) {
        ReportError(target, reason);
        return false;
    }
    char title[fileInfoTitleCapacity];
    host.module->GetFileInfo(score.path.c_str(), title, nullptr);
    AudioSettings audio{request.audio.format, request.audio.quality, title};
    size_t count = request.scores.size();
    std::string among =
        count > 1 ? std::to_string(place + 1) + "/" + std::to_string(count) + " " : "";
    bool shown = !request.quiet && IsTerminal(stderr);
    ProgressLine progress{shown, among + score.name, 0, {}, {}, false};
    RenderJob job{&score,          target,           &audio,      &progress,
                  request.startMs, request.endFrame, request.jobs};
    std::string errorFile;
    bool rendered = request.playback ? RenderThroughPlayback(host, job, &errorFile, &reason)
                                     : RenderThroughExtendedRead(host, job, &errorFile, &reason);
    if (!rendered && reason == doesNotPlayReason) {
        ReportScoreFailure(score); // the plug-in tells only that it gave no PCM
        return false;
    }
    if (!rendered) {
        ReportError(errorFile, reason);
        return false;
    }
    written->push_back(target);
    return true;
}

// An output directory that is missing fails every score: it is reported once.
static bool CheckOutputDirectory(const RenderRequest& request) {
    if (!request.outputIsDirectory) {
        return true;
    }
    std::error_code error;
    fs::file_status status = fs::status(request.output, error);
    if (!error && fs::is_directory(status)) {
        return true;
    }
    ReportError(request.output, error ? error.message() : ErrnoReason(ENOTDIR));
    return false;
}

int32_t RunRender(const CommandLine& line) {
    RenderRequest request;
    std::string error;
    if (!ReadRequest(line, &request, &error)) {
        return ReportUsageError(&renderCommand, error);
    }
    std::vector<ScoreFile> scores;
    if (!CheckOutputDirectory(request) || !ResolveScores(request.scores, &scores, &error)) {
        if (!error.empty()) {
            ReportError(standardStreamName, error);
        }
        return exitFileFailed;
    }
    PluginHost host;
    if (!StartPlugin(line, &host)) {
        ReleaseScores();
        return exitFileFailed;
    }
    std::vector<std::string> written;
    int32_t status = exitSuccess;
    for (size_t place = 0; place < scores.size(); ++place) {
        if (!RenderScore(host, request, scores[place], place, &written)) {
            status = exitFileFailed;
        }
    }
    StopPlugin(&host);
    ReleaseScores();
    return status;
}

const CommandEntry renderCommand = {
    .name = "render",
    .operands = "SCORE...",
    .summary = "Write each score as a WAV, FLAC, Ogg Vorbis, Opus or raw PCM file",
    .details = renderDetails,
    .options = renderOptions,
    .run = RunRender,
};

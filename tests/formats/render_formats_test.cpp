// trvplay render's formats, decoded with libsndfile: FLAC and WAV give back exactly the PCM
// that libtrv reads of every example and pinned score, to a file and through a pipe; Ogg
// Vorbis and Opus are valid streams of the Song's length and level that follow its PCM; each
// carries its tags; a Song past 4 GiB is an RF64 stream; progress shows on a terminal only; a
// full disk and a signal leave no file.
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <trv/trv.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/temporary_scores.h"
#include "player_run.h"

using namespace trv;

namespace {

namespace fs = std::filesystem;

constexpr int32_t pcmRate = 44100;
constexpr int32_t opusRate = 48000;
constexpr size_t bytesPerFrame = 4;
// What the lossy formats keep of music at their default quality: about 25 dB for both.
constexpr double minimumSignalToNoise = 15;

struct Decoded {
    bool opened;
    SF_INFO info;
    std::string pcm; // signed 16-bit little-endian, as trvplay's raw PCM
    std::string title;
};

Decoded Decode(const std::string& path) {
    Decoded decoded{false, {}, {}, {}};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &decoded.info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return decoded;
    }
    decoded.opened = true;
    const char* title = sf_get_string(file, SF_STR_TITLE);
    decoded.title = title != nullptr ? title : "";
    std::vector<int16_t> samples(static_cast<size_t>(decoded.info.frames) * 2 + 2);
    sf_count_t frames = sf_readf_short(file, samples.data(), decoded.info.frames + 1);
    sf_close(file);
    for (sf_count_t index = 0; index < frames * 2; ++index) {
        uint16_t sample = static_cast<uint16_t>(samples[static_cast<size_t>(index)]);
        decoded.pcm += static_cast<char>(sample & 0xFF);
        decoded.pcm += static_cast<char>(sample >> 8);
    }
    return decoded;
}

// The Song's PCM as the library reads it, in the bytes of trvplay's raw PCM.
std::string LibraryPcm(const std::string& path) {
    trv_song* song = trv_song_open_file(path.c_str(), nullptr);
    EXPECT_NE(song, nullptr) << path;
    trv_player* player = trv_player_new(song);
    std::vector<int16_t> samples(2 * trv_song_frames(song));
    size_t frames = trv_player_read(player, samples.data(), trv_song_frames(song));
    trv_player_free(player);
    trv_song_free(song);
    std::string pcm;
    for (size_t index = 0; index < 2 * frames; ++index) {
        uint16_t sample = static_cast<uint16_t>(samples[index]);
        pcm += static_cast<char>(sample & 0xFF);
        pcm += static_cast<char>(sample >> 8);
    }
    return pcm;
}

// The exact length in frames, from the library.
uint64_t LibraryFrames(const std::string& path) {
    trv_song* song = trv_song_open_file(path.c_str(), nullptr);
    uint64_t frames = trv_song_frames(song);
    trv_song_free(song);
    return frames;
}

double Rms(const std::string& pcm) {
    double sum = 0;
    size_t count = pcm.size() / 2;
    for (size_t index = 0; index < count; ++index) {
        auto sample = static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * index]) |
                                           static_cast<uint8_t>(pcm[2 * index + 1]) << 8);
        sum += static_cast<double>(sample) * sample;
    }
    return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
}

// The signal-to-noise ratio in dB of a decoded stream against the PCM it was made from, over
// the frames both have.
double SignalToNoise(const std::string& decoded, const std::string& pcm) {
    double signal = 0;
    double noise = 0;
    size_t count = std::min(decoded.size(), pcm.size()) / 2;
    for (size_t index = 0; index < count; ++index) {
        auto at = [index](const std::string& bytes) {
            return static_cast<double>(static_cast<int16_t>(
                static_cast<uint8_t>(bytes[2 * index]) |
                static_cast<uint8_t>(bytes[2 * index + 1]) << 8));
        };
        signal += at(pcm) * at(pcm);
        noise += (at(decoded) - at(pcm)) * (at(decoded) - at(pcm));
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

std::vector<std::string> ExampleAndPinnedScores() {
    std::vector<std::string> scores;
    for (const char* folder : {"/examples", "/tests/pins/scores"}) {
        for (const fs::directory_entry& entry :
             fs::directory_iterator(std::string(TRV_SOURCE_DIR) + folder)) {
            if (entry.path().extension() == ".trv") {
                scores.push_back(entry.path().string());
            }
        }
    }
    std::sort(scores.begin(), scores.end());
    return scores;
}

bool HasTool(const std::string& tool) {
    return RunShell("command -v " + tool + " > /dev/null").status == 0;
}

// Whole notes of half a minute each at the slowest tempo: long Songs from short scores.
std::string LongScore(int32_t wholeNotes) {
    std::string score = "=FE NT W";
    for (int32_t note = 0; note < wholeNotes; ++note) {
        score += note % 2 == 0 ? " 1" : " 5";
    }
    return score + "\n";
}

TEST(RenderFormats, LosslessFormatsDecodeToTheLibrarysPcm) {
    std::string folder = FreshDirectory("lossless");
    for (const std::string& score : ExampleAndPinnedScores()) {
        SCOPED_TRACE(score);
        std::string pcm = LibraryPcm(score);
        // To a file, which FLAC rewinds for its MD5 sum, and through a pipe, which it cannot.
        // The levels at the ends of the scale, on one thread or more, for the examples.
        bool example = score.find("/examples/") != std::string::npos;
        const std::string lines[] = {
            "render " + Quoted(score) + " -o " + Quoted(folder + "/out.flac"),
            "render " + Quoted(score) + " --format=flac -o - | cat > " +
                Quoted(folder + "/out.flac"),
            "render " + Quoted(score) + " -o " + Quoted(folder + "/out.wav"),
            example ? "render " + Quoted(score) + " -o " + Quoted(folder + "/out.flac") +
                          " --quality=0"
                    : "",
            example ? "render " + Quoted(score) + " -j 1 -o " + Quoted(folder + "/out.flac") +
                          " --quality=8"
                    : "",
        };
        for (const std::string& line : lines) {
            if (line.empty()) {
                continue;
            }
            SCOPED_TRACE(line);
            fs::remove(folder + "/out.flac");
            PlayerRun run = RunShell(Quoted(playerPath) + " " + line);
            ASSERT_EQ(run.status, 0) << run.err;
            bool flac = line.find("flac") != std::string::npos;
            std::string file = folder + (flac ? "/out.flac" : "/out.wav");
            Decoded decoded = Decode(file);
            EXPECT_EQ(decoded.info.samplerate, pcmRate);
            EXPECT_EQ(decoded.info.channels, 2);
            EXPECT_TRUE(decoded.pcm == pcm) << "the decoded PCM differs from the Song's";
            if (flac && HasTool("flac")) {
                PlayerRun test = RunShell("flac -t -s " + Quoted(file));
                EXPECT_EQ(test.status, 0) << test.err;
                // A file is rewound for the MD5 sum of the PCM; a pipe leaves it unset.
                bool piped = line.find(" | ") != std::string::npos;
                PlayerRun md5 = RunShell("metaflac --show-md5sum " + Quoted(file));
                EXPECT_EQ(md5.out == std::string(32, '0') + "\n", piped) << md5.out;
            }
        }
    }
}

TEST(RenderFormats, LossyFormatsHaveTheSongsLengthAndLevel) {
    std::string folder = FreshDirectory("lossy");
    struct Format {
        const char* extension;
        const char* tool; // the validator of its project
    };
    const Format formats[] = {{"ogg", "ogginfo"}, {"opus", "opusinfo"}};
    // Music sounds at its level; a Song of one short block, one of noise (whose energy lies
    // where Opus does not code it) and one of tempo changes hold the edge cases of length.
    std::vector<std::string> scores;
    for (const std::string& score : ExampleAndPinnedScores()) {
        if (score.find("/examples/") != std::string::npos) {
            scores.push_back(score);
        }
    }
    for (const char* pinned : {"noise.trv", "tempo_steps.trv"}) {
        scores.push_back(std::string(TRV_SOURCE_DIR) + "/tests/pins/scores/" + pinned);
    }
    // One tick at the fastest tempo.
    scores.push_back(WriteTemporaryScore("=FE NH 1\n", "short.trv"));
    for (const std::string& score : scores) {
        std::string pcm = LibraryPcm(score);
        uint64_t frames = pcm.size() / bytesPerFrame;
        double level = Rms(pcm);
        bool music = score.find("/examples/") != std::string::npos;
        for (const Format& format : formats) {
            SCOPED_TRACE(score + " to " + format.extension);
            std::string file = folder + "/out." + format.extension;
            PlayerRun run = RunPlayer("render " + Quoted(score) + " -o " + Quoted(file));
            ASSERT_EQ(run.status, 0) << run.err;
            if (score == scores.front()) {
                PlayerRun piped = RunPlayer("render " + Quoted(score) + " --format=" +
                                            format.extension + " -o - | cat");
                EXPECT_TRUE(piped.out == ReadWhole(file)) << "a pipe takes the same stream";
            }
            Decoded decoded = Decode(file);
            bool opus = std::strcmp(format.extension, "opus") == 0;
            // Opus decodes at 48 kHz, with its pre-skip dropped and the end cut at the last
            // granule position: the Song's length at that rate, rounded up.
            uint64_t expected = opus ? (frames * opusRate + pcmRate - 1) / pcmRate : frames;
            EXPECT_EQ(decoded.info.samplerate, opus ? opusRate : pcmRate);
            EXPECT_EQ(static_cast<uint64_t>(decoded.info.frames), expected);
            EXPECT_EQ(decoded.pcm.size() / bytesPerFrame, expected);
            if (music) {
                EXPECT_NEAR(Rms(decoded.pcm), level, level * 0.05) << "the level of the PCM";
            }
            // Sample by sample the stream follows the PCM: Vorbis at its rate, Opus decoded
            // back to it by opusdec, which must give the Song's length there too.
            std::string back = decoded.pcm;
            bool atTheSongsRate = !opus;
            if (opus && HasTool("opusdec")) {
                atTheSongsRate = true;
                std::string wav = folder + "/back.wav";
                PlayerRun decode = RunShell("opusdec --quiet --rate 44100 " + Quoted(file) + " " +
                                            Quoted(wav));
                ASSERT_EQ(decode.status, 0) << decode.err;
                back = Decode(wav).pcm;
                EXPECT_EQ(back.size(), pcm.size()) << "opusdec at 44,100 Hz";
            }
            if (music && atTheSongsRate) {
                EXPECT_GT(SignalToNoise(back, pcm), minimumSignalToNoise);
            }
            if (HasTool(format.tool)) {
                PlayerRun check = RunShell(std::string(format.tool) + " " + Quoted(file));
                EXPECT_EQ(check.status, 0) << check.out;
                EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
            }
        }
    }
}

TEST(RenderFormats, CompressedFormatsNameTheScoreAndTheEncoder) {
    std::string folder = FreshDirectory("tags");
    std::string score = std::string(TRV_SOURCE_DIR) + "/examples/melody.trv";
    struct Format {
        const char* extension;
        const char* lister; // prints the comments, one NAME=value a line
    };
    const Format formats[] = {
        {"flac", "metaflac --export-tags-to=-"},
        {"ogg", "vorbiscomment -l"},
        {"opus", "opusinfo"},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.extension);
        std::string file = folder + "/tagged." + format.extension;
        PlayerRun run = RunPlayer("render " + Quoted(score) + " -o " + Quoted(file));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Decode(file).title, "melody.trv");
        std::string lister = format.lister;
        if (!HasTool(lister.substr(0, lister.find(' ')))) {
            continue;
        }
        PlayerRun tags = RunShell(lister + " " + Quoted(file));
        EXPECT_NE(tags.out.find("TITLE=melody.trv\n"), std::string::npos) << tags.out;
        EXPECT_NE(tags.out.find(std::string("ENCODER=trvplay ") + TRV_PROJECT_VERSION + "\n"),
                  std::string::npos)
            << tags.out;
    }
    // A score from standard input is titled as the plug-in titles it.
    PlayerRun piped = RunShell(Quoted(playerPath) + " render - -o " + Quoted(folder + "/in.ogg") +
                               " < " + Quoted(score));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(Decode(folder + "/in.ogg").title, "-");
}

// --quality reaches each encoder: the least gives a smaller file than the most (for FLAC, the
// fastest level a larger one than the slowest), and the default lies between.
TEST(RenderFormats, QualityReachesEveryEncoder) {
    std::string folder = FreshDirectory("quality");
    std::string score = std::string(TRV_SOURCE_DIR) + "/examples/melody.trv";
    struct Range {
        const char* format;
        const char* least;
        const char* most;
        bool mostIsSmaller;
    };
    const Range ranges[] = {{"flac", "0", "8", true}, {"ogg", "0", "10", false},
                            {"opus", "6", "512", false}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.format);
        uint64_t sizes[3] = {};
        const std::string options[] = {std::string(" --quality=") + range.least, "",
                                       std::string(" --quality=") + range.most};
        for (size_t index = 0; index < 3; ++index) {
            std::string file = folder + "/out." + range.format;
            PlayerRun run = RunPlayer("render " + Quoted(score) + options[index] + " -o " +
                                      Quoted(file));
            ASSERT_EQ(run.status, 0) << run.err;
            sizes[index] = fs::file_size(file);
        }
        if (range.mostIsSmaller) {
            std::swap(sizes[0], sizes[2]);
        }
        EXPECT_LT(sizes[0], sizes[1]);
        EXPECT_LT(sizes[1], sizes[2]);
    }
}

// The first bytes of a stream kept, the rest only counted.
struct CountedStream {
    std::string head;
    uint64_t bytes;
};

// libsndfile reads the kept head as the start of a file of the counted length.
struct HeadReader {
    const CountedStream* stream;
    sf_count_t at;
};

sf_count_t HeadLength(void* user) {
    return static_cast<sf_count_t>(static_cast<HeadReader*>(user)->stream->bytes);
}

sf_count_t HeadSeek(sf_count_t offset, int whence, void* user) {
    HeadReader* reader = static_cast<HeadReader*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->at : HeadLength(user);
    reader->at = base + offset;
    return reader->at;
}

sf_count_t HeadRead(void* buffer, sf_count_t count, void* user) {
    HeadReader* reader = static_cast<HeadReader*>(user);
    const std::string& head = reader->stream->head;
    sf_count_t available =
        std::max<sf_count_t>(0, static_cast<sf_count_t>(head.size()) - reader->at);
    sf_count_t taken = std::min(count, available);
    std::memcpy(buffer, head.data() + reader->at, static_cast<size_t>(taken));
    reader->at += taken;
    return taken;
}

sf_count_t HeadWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t HeadTell(void* user) {
    return static_cast<HeadReader*>(user)->at;
}

// 900 whole notes: 4.4 GiB of PCM, more than a WAV header can count. The RF64 header comes
// first, from the length known before rendering, so a pipe takes the file as it streams.
TEST(RenderFormats, ASongPastFourGibIsAnRf64StreamEvenThroughAPipe) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "4.4 GiB of synthesis under a sanitizer takes minutes; the plain build "
                    "runs this test";
#endif
    std::string score = WriteTemporaryScore(LongScore(900), "long.trv");
    PlayerRun start = RunPlayer("render --raw --to 61000 " + Quoted(score) + " -o -");
    ASSERT_EQ(start.status, 0) << start.err;
    std::string command = Quoted(playerPath) + " render " + Quoted(score) + " -o -";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    constexpr size_t headerBytes = 80;
    CountedStream stream{std::string(headerBytes + start.out.size(), '\0'), 0};
    std::vector<char> buffer(1 << 20);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        uint64_t room = stream.head.size() - std::min<uint64_t>(stream.bytes, stream.head.size());
        size_t kept = static_cast<size_t>(std::min<uint64_t>(got, room));
        std::memcpy(stream.head.data() + stream.bytes, buffer.data(), kept);
        stream.bytes += got;
    }
    ASSERT_EQ(pclose(pipe), 0);
    uint64_t frames = LibraryFrames(score);
    EXPECT_GT(frames * bytesPerFrame, uint64_t{1} << 32);
    EXPECT_EQ(stream.bytes, headerBytes + frames * bytesPerFrame);
    SF_VIRTUAL_IO io = {HeadLength, HeadSeek, HeadRead, HeadWrite, HeadTell};
    HeadReader reader{&stream, 0};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    EXPECT_EQ(static_cast<uint64_t>(info.frames), frames);
    std::vector<int16_t> samples(start.out.size() / 2);
    EXPECT_EQ(sf_readf_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2)),
              static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
    EXPECT_EQ(std::memcmp(samples.data(), start.out.data(), start.out.size()), 0)
        << "the RF64 PCM starts as the raw PCM does";
}

// The largest resident size of a shell line's processes, in bytes, from wait4 on the shell, which
// counts the children it waited for.
uint64_t LargestResidentBytes(const std::string& line) {
    std::string shell = "/bin/sh";
    std::string dashC = "-c";
    std::string text = line;
    char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

// Half a minute and then ten minutes of Song (106 MB of PCM) to FLAC through a pipe: the encoder
// is fed a few stretches at a time and hands its frames on, so the longer Song needs no more
// memory than the shorter one.
TEST(RenderFormats, FlacStreamsThroughAPipeInConstantMemory) {
    uint64_t largest[2] = {};
    const int32_t notes[] = {1, 20};
    for (int32_t run = 0; run < 2; ++run) {
        std::string score = WriteTemporaryScore(LongScore(notes[run]), "streamed.trv");
        largest[run] = LargestResidentBytes(Quoted(playerPath) + " render -j 4 " + Quoted(score) +
                                            " --format=flac -o - | cat > /dev/null");
    }
    EXPECT_GT(largest[0], 0u);
    EXPECT_LT(largest[1], largest[0] + (uint64_t{106} << 20) / 4)
        << "the PCM must not be gathered in memory";
}

// A terminal is standard error of the player run under script(1), whose output is the terminal's.
PlayerRun RunOnATerminal(const std::string& arguments) {
    return RunShell("script -qec " + Quoted(Quoted(playerPath) + " " + arguments) + " /dev/null");
}

TEST(RenderFormats, ProgressShowsOnATerminalOnly) {
    if (!HasTool("script")) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    std::string folder = FreshDirectory("progress");
    // A minute and a half of Vorbis takes well over half a second to encode.
    std::string first = WriteTemporaryScore(LongScore(3), "first.trv");
    // A name too long for the line loses its start, never half a UTF-8 character.
    std::string accents;
    for (int32_t count = 0; count < 40; ++count) {
        accents += "\xC3\xA9";
    }
    std::string second = WriteTemporaryScore(LongScore(3), "second-" + accents + ".trv");
    std::string scores = Quoted(first) + " " + Quoted(second);
    PlayerRun shown =
        RunOnATerminal("render --format=ogg " + scores + " -o " + Quoted(folder + "/"));
    ASSERT_EQ(shown.status, 0) << shown.out;
    for (const std::string& label : {"\r1/2 " + first, std::string("\r...\xC3\xA9")}) {
        size_t at = shown.out.find(label);
        ASSERT_NE(at, std::string::npos) << label << " in " << shown.out;
        std::string line = shown.out.substr(at, shown.out.find('\r', at + 1) - at);
        EXPECT_NE(line.find("% "), std::string::npos) << line;
        EXPECT_NE(line.find(" / 1:29  "), std::string::npos) << line; // 89.9 s
        EXPECT_NE(line.find("x  "), std::string::npos) << line;
        EXPECT_NE(line.find(" left\033[K"), std::string::npos) << line;
        EXPECT_LE(line.size(), 79u + 4) << "the line fits 80 columns";
    }
    EXPECT_EQ(shown.out.substr(shown.out.size() - 4), "\r\033[K") << "the line is cleared";
    // Through the module record the length is the plug-in's, in ms.
    PlayerRun played = RunOnATerminal("render --playback " + Quoted(first) + " -o " +
                                      Quoted(folder + "/played.ogg"));
    EXPECT_NE(played.out.find(" / 1:29  "), std::string::npos) << played.out;
    EXPECT_EQ(RunOnATerminal("render -q " + Quoted(first) + " -o " + Quoted(folder + "/q.ogg")).out,
              "");
    PlayerRun piped = RunPlayer("render " + Quoted(first) + " -o " + Quoted(folder + "/p.ogg"));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "") << "nothing when standard error is not a terminal";
}

// Nothing is left of an encode that a full device, a file size limit or a signal ended.
TEST(RenderFormats, AFailedOrInterruptedEncodeLeavesNothing) {
    std::string folder = FreshDirectory("failed");
    std::string score = folder + "/long.trv";
    std::ofstream(score) << LongScore(400);
    // Three hundred hours of Song on one reader: no machine encodes it within the second the
    // render is given, however fast.
    std::ofstream(folder + "/endless.trv") << LongScore(40000);
    for (const char* format : {"wav", "flac", "ogg", "opus"}) {
        SCOPED_TRACE(format);
        std::string name = std::string("long.") + format;
        PlayerRun full = RunPlayer("render -t 60 " + Quoted(score) + " --format=" + format +
                                   " -o /dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "trvplay: /dev/full: No space left on device\n");
        PlayerRun limited = RunShell("cd " + Quoted(folder) + " && trap '' XFSZ; ulimit -f 64; " +
                                     Quoted(playerPath) + " render -t 120 long.trv -o " + name);
        EXPECT_EQ(limited.status, 1);
        EXPECT_EQ(limited.err, "trvplay: " + name + ": File too large\n");
        PlayerRun stopped = RunShell("cd " + Quoted(folder) + " && timeout --preserve-status " +
                                     "-s TERM 1 " + Quoted(playerPath) +
                                     " render -j 1 endless.trv -o " + name);
        EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
        EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"endless.trv", "long.trv"}));
    }
}

} // namespace

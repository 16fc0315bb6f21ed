// libtrv: a player reads the bytes the plug-in plays, from any frame, on any number of threads;
// songs say what their score writes; every entry point takes the NULLs and bytes it allows.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/failing_scores.h"
#include "common/temporary_scores.h"
#include "plugin/winamp.h"
#include "trv/trv.h"

namespace {

// Collects the .trv files of both folders, so a score added to either joins the tests that loop
// over them. Directory order is unspecified, and sorting makes failures come in the same order on
// every run.
std::vector<std::string> AllScores() {
    std::vector<std::string> paths;
    for (const char* folder : {"/examples", "/tests/pins/scores"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(TRV_SOURCE_DIR + std::string(folder))) {
            if (entry.path().extension() == ".trv") {
                paths.push_back(entry.path().string());
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the player's converter reads through the plug-in's extended read, from frame 0.
std::vector<int16_t> PluginPcm(const std::string& path) {
    int size = 0, bps = 0, nch = 0, srate = 0;
    intptr_t handle = winampGetExtendedRead_open(path.c_str(), &size, &bps, &nch, &srate);
    EXPECT_NE(handle, 0) << path;
    std::vector<int16_t> pcm;
    std::vector<char> chunk(65536);
    int kill = 0;
    // The plug-in counts in bytes and returns 0 at the end. The vector therefore grows by got / 2
    // samples: a full chunk of 65536 bytes adds 32768.
    for (size_t got; (got = winampGetExtendedRead_getData(handle, chunk.data(), chunk.size(),
                                                          &kill)) > 0;) {
        size_t at = pcm.size();
        pcm.resize(at + got / sizeof(int16_t));
        std::memcpy(pcm.data() + at, chunk.data(), got);
    }
    winampGetExtendedRead_close(handle);
    return pcm;
}

// Reads from the player's present position until a read returns 0, so a caller wanting another
// start seeks first, and the player is left at the end. Counts are in frames, hence the factor of
// TRV_CHANNELS for the samples. Varying callFrames checks that the size of the reads does not
// change the sound.
std::vector<int16_t> ReadAll(trv_player* player, size_t callFrames) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> chunk(callFrames * TRV_CHANNELS);
    for (size_t got; (got = trv_player_read(player, chunk.data(), callFrames)) > 0;) {
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got * TRV_CHANNELS);
    }
    return pcm;
}

// Owns the song and frees it when the scope ends, also when an ASSERT leaves the test early. A
// null song is allowed, as trv_song_free accepts one. Don't copy a handle: both copies would free
// the same song.
struct SongHandle {
    trv_song* song;
    explicit SongHandle(trv_song* s) : song(s) {}
    ~SongHandle() { trv_song_free(song); }
};

// Declare it after its SongHandle. Locals are destroyed in reverse order, so the player is then
// freed before the song it was made from.
struct PlayerHandle {
    trv_player* player;
    explicit PlayerHandle(const trv_song* song) : player(trv_player_new(song)) {}
    ~PlayerHandle() { trv_player_free(player); }
};

TEST(LibraryPcm, EveryScoreReadsThePluginsBytesFromFrameZeroAndFromManyFrames) {
    for (const std::string& path : AllScores()) {
        SongHandle song(trv_song_open_file(path.c_str(), nullptr));
        ASSERT_NE(song.song, nullptr) << path;
        std::vector<int16_t> expected = PluginPcm(path);
        // This has to stop the test on a mismatch, because the comparisons below use frame numbers
        // as offsets into expected.
        ASSERT_EQ(trv_song_frames(song.song) * TRV_CHANNELS, expected.size()) << path;
        PlayerHandle player(song.song);
        EXPECT_EQ(ReadAll(player.player, 4096), expected) << path;
        EXPECT_EQ(trv_player_position(player.player), trv_song_frames(song.song)) << path;
        uint64_t frames = trv_song_frames(song.song);
        // One player makes all the seeks, and starts every one after the first from the end, where
        // ReadAll left it. The last frame gives a tail of one frame and frames itself an empty
        // one. A score needs at least 1153 frames, or frames / 2 + 577 lies past its end and the
        // position check fails.
        for (uint64_t frame : {frames / 7, frames / 3 + 1, frames / 2 + 577, frames - 1, frames}) {
            trv_player_seek(player.player, frame);
            EXPECT_EQ(trv_player_position(player.player), frame) << path;
            std::vector<int16_t> tail = ReadAll(player.player, 1000);
            // Checked before std::equal, which walks expected for as long as tail lasts and would
            // otherwise run past its end if tail were too long.
            ASSERT_EQ(tail.size(), (frames - frame) * TRV_CHANNELS) << path << " at " << frame;
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(),
                                   expected.begin() + static_cast<long>(frame * TRV_CHANNELS)))
                << path << " at " << frame;
        }
    }
}

TEST(LibraryPcm, MemoryAndFileGiveTheSameSongAndFloatsAreTheSamplesScaled) {
    std::string path = TRV_SOURCE_DIR "/examples/melody.trv";
    std::string text = ReadText(path);
    SongHandle fromFile(trv_song_open_file(path.c_str(), nullptr));
    SongHandle fromMemory(trv_song_open_memory(text.data(), text.size(), nullptr));
    ASSERT_NE(fromMemory.song, nullptr);
    PlayerHandle a(fromFile.song);
    PlayerHandle b(fromMemory.song);
    std::vector<int16_t> pcm = ReadAll(a.player, 333);
    ASSERT_EQ(ReadAll(b.player, 4096), pcm);
    // The comparison above read this player to its end, so without the seek the float read would
    // return nothing.
    trv_player_seek(b.player, 0);
    std::vector<float> floats(pcm.size());
    // The count asked for is in frames, so pcm.size() is twice what the song holds. The read stops
    // at the end and returns pcm.size() / 2, which is two samples a frame filling floats exactly.
    ASSERT_EQ(trv_player_read_float(b.player, floats.data(), pcm.size()), pcm.size() / 2);
    for (size_t i = 0; i < pcm.size(); i++) {
        // Exact equality is right here: a float holds any 16-bit integer exactly, and dividing by
        // 32768, a power of two, loses nothing. A sample of -32768 becomes -1.0 and 16384 becomes
        // 0.5.
        ASSERT_EQ(floats[i], static_cast<float>(pcm[i]) / 32768.0f) << i;
    }
    EXPECT_EQ(trv_song_length_ms(fromFile.song),
              static_cast<int32_t>(trv_song_frames(fromFile.song) * 1000 / 44100));
}

TEST(LibraryPcm, SixteenPlayersOverOneSongOnSixteenThreadsReadTheSameBytes) {
    SongHandle song(trv_song_open_file(TRV_SOURCE_DIR "/tests/pins/scores/sixteen_voices.trv",
                                       nullptr));
    ASSERT_NE(song.song, nullptr);
    PlayerHandle reference(song.song);
    std::vector<int16_t> expected = ReadAll(reference.player, 4096);
    constexpr int threadCount = 16;
    // Sized before the threads start, so the outer vector never moves while they write. Each
    // thread assigns just its own element, and no lock is needed.
    std::vector<std::vector<int16_t>> read(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            PlayerHandle player(song.song);
            // The read sizes differ by thread, from 256 frames to 256 + 97 * 15 = 1711, so the
            // players don't move through the song in step.
            read[t] = ReadAll(player.player, 256 + 97 * t);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < threadCount; t++) {
        EXPECT_EQ(read[t], expected) << "thread " << t;
    }
}

TEST(LibraryErrors, AScoreThatFailsGivesNoSongAndTheErrorCheckingGives) {
    for (const trv::FailingScore& score : trv::failingScores) {
        trv_diagnostic error{};
        EXPECT_EQ(trv_song_open_memory(score.text.data(), score.text.size(), &error), nullptr)
            << score.name;
        trv_diagnostic checked{};
        // Captures nothing, so that it converts to the plain function pointer the C interface
        // takes; the destination comes through user instead. The diagnostic is copied, and with
        // several errors the last would remain.
        auto keep = [](void* user, const trv_diagnostic* d) {
            if (d->severity == TRV_SEVERITY_ERROR) {
                *static_cast<trv_diagnostic*>(user) = *d;
            }
        };
        EXPECT_EQ(trv_check_memory(score.text.data(), score.text.size(), keep, &checked), 1)
            << score.name;
        // Both diagnostics start zeroed, so two that were never filled in would agree with each
        // other. These checks on severity and code, and the one on the message's length, rule that
        // out.
        EXPECT_EQ(error.severity, TRV_SEVERITY_ERROR) << score.name;
        EXPECT_NE(error.code, 0) << score.name;
        EXPECT_EQ(error.code, checked.code) << score.name;
        EXPECT_EQ(error.line, checked.line) << score.name;
        EXPECT_EQ(error.column, checked.column) << score.name;
        EXPECT_STREQ(error.message, checked.message) << score.name;
        EXPECT_GT(std::strlen(error.message), 0u) << score.name;
    }
}

TEST(LibraryErrors, PlacesAndCodesAsWritten) {
    struct Case {
        const char* score;
        int code;
        uint32_t line, column;
    };
    const Case cases[] = {
        {"Q0 1 ] 2\n", TRV_ERROR_SYMBOL_CANNOT_START, 1, 6},
        {"Q 1 2\nQ 3 =01 4\n", TRV_ERROR_TEMPO_ZERO, 2, 7},     // at the last digit read
        {"", TRV_ERROR_NO_MUSIC, 0, 0},
        {"/ only a comment\n", TRV_ERROR_NO_MUSIC, 0, 0},
        {"R05 Q1", TRV_ERROR_PATTERN_NAME_UNKNOWN, 1, 3},
    };
    for (const Case& c : cases) {
        trv_diagnostic error{};
        EXPECT_EQ(trv_song_open_memory(c.score, std::strlen(c.score), &error), nullptr) << c.score;
        EXPECT_EQ(error.code, c.code) << c.score;
        EXPECT_EQ(error.line, c.line) << c.score;
        EXPECT_EQ(error.column, c.column) << c.score;
    }
}

TEST(LibraryErrors, FilesThatCannotBeReadSayWhyOnLineZero) {
    trv_diagnostic error{};
    EXPECT_EQ(trv_song_open_file("/nonexistent/score.trv", &error), nullptr);
    EXPECT_EQ(error.code, TRV_ERROR_FILE_CANNOT_OPEN);
    EXPECT_EQ(error.line, 0u);
    // This is the POSIX system's own wording for a missing file, so the message must carry the
    // reason and not just the code.
    EXPECT_NE(std::strstr(error.message, "No such file or directory"), nullptr) << error.message;
    for (const char* path : {"/tmp", "/dev/null"}) {
        // Cleared so that values left by the path before cannot satisfy the checks.
        error = trv_diagnostic{};
        EXPECT_EQ(trv_song_open_file(path, &error), nullptr) << path;
        EXPECT_EQ(error.severity, TRV_SEVERITY_ERROR) << path;
        EXPECT_EQ(error.line, 0u) << path;
    }
}

TEST(LibraryErrors, WarningsComeInTheOrderOfTheTextThenTheError) {
    const char score[] = "Q 1 2 3 ZZL\nL Q 1 ]";
    std::vector<trv_diagnostic> seen;
    auto take = [](void* user, const trv_diagnostic* d) {
        static_cast<std::vector<trv_diagnostic>*>(user)->push_back(*d);
    };
    EXPECT_EQ(trv_check_memory(score, std::strlen(score), take, &seen), 1);
    ASSERT_GE(seen.size(), 2u);
    // Compares every diagnostic with the next and stops before the last, which must be the error.
    // Two may share an offset. The size check above ensures that there is at least one warning to
    // look at.
    for (size_t i = 0; i + 1 < seen.size(); i++) {
        EXPECT_EQ(seen[i].severity, TRV_SEVERITY_WARNING);
        EXPECT_LE(seen[i].offset, seen[i + 1].offset);
    }
    EXPECT_EQ(seen.back().severity, TRV_SEVERITY_ERROR);
    EXPECT_EQ(seen.back().code, TRV_ERROR_SYMBOL_CANNOT_START);
    // A null callback is allowed when just the result matters, and a score without errors returns
    // 0.
    EXPECT_EQ(trv_check_memory("Q 1 2 M", 7, nullptr, nullptr), 0);
}

// Notes come only with TRV_CHECK_NOTES, as their own severity, among the warnings in the
// order of the text; flags 0 reports what trv_check_memory does.
TEST(LibraryErrors, NotesComeOnlyWhenAskedFor) {
    const char score[] = "Q 4 4 =120 1";
    auto take = [](void* user, const trv_diagnostic* d) {
        static_cast<std::vector<trv_diagnostic>*>(user)->push_back(*d);
    };
    std::vector<trv_diagnostic> plain;
    std::vector<trv_diagnostic> noted;
    // Both calls return 0, since neither warnings nor notes count as errors.
    EXPECT_EQ(trv_check_memory_flags(score, std::strlen(score), 0, take, &plain), 0);
    EXPECT_EQ(trv_check_memory_flags(score, std::strlen(score), TRV_CHECK_NOTES, take, &noted), 0);
    // Must stop the test on failure: noted[0] and noted[i + 1] below are in range because noted
    // has exactly one entry more than plain.
    ASSERT_EQ(noted.size(), plain.size() + 1);
    EXPECT_EQ(noted[0].severity, TRV_SEVERITY_NOTE);
    EXPECT_EQ(noted[0].code, TRV_WARNING_REPEATED_DEGREE_TIES);
    // The second 4 is the fifth character of the score, so the note points at the repeat and not
    // at the first 4.
    EXPECT_EQ(noted[0].column, 5u);
    // The note comes first in the text, which shifts every warning by one: plain[0] is matched
    // with noted[1].
    for (size_t i = 0; i < plain.size(); i++) {
        EXPECT_EQ(plain[i].severity, TRV_SEVERITY_WARNING);
        EXPECT_EQ(plain[i].code, noted[i + 1].code);
        EXPECT_STREQ(plain[i].message, noted[i + 1].message);
    }
}

TEST(LibraryEdges, NullsAndTheEndAreSafe) {
    EXPECT_EQ(trv_song_open_memory(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(trv_song_open_memory(nullptr, 5, nullptr), nullptr);
    EXPECT_EQ(trv_song_open_file(nullptr, nullptr), nullptr);
    trv_song_free(nullptr);
    trv_player_free(nullptr);
    EXPECT_EQ(trv_player_new(nullptr), nullptr);
    EXPECT_EQ(trv_song_frames(nullptr), 0u);
    EXPECT_EQ(trv_song_length_ms(nullptr), 0);
    int16_t samples[8];
    float floats[8];
    EXPECT_EQ(trv_player_read(nullptr, samples, 4), 0u);
    EXPECT_EQ(trv_player_read_float(nullptr, floats, 4), 0u);
    trv_player_seek(nullptr, 5);
    EXPECT_EQ(trv_player_position(nullptr), 0u);
    trv_summary summary{};
    EXPECT_EQ(trv_song_summary(nullptr, &summary), 0);
    EXPECT_EQ(trv_song_describe(nullptr, nullptr, 0), 0u);

    // From here the song and player are real, so the zeros below come from the null buffer, the
    // end of the song or the count of 0.
    SongHandle song(trv_song_open_memory("Q 1 2", 5, nullptr));
    ASSERT_NE(song.song, nullptr);
    PlayerHandle player(song.song);
    EXPECT_EQ(trv_player_read(player.player, nullptr, 4), 0u);
    // A seek past the end stops at the song's length, even for the largest value, and a read from
    // there returns 0.
    trv_player_seek(player.player, UINT64_MAX);
    EXPECT_EQ(trv_player_position(player.player), trv_song_frames(song.song));
    EXPECT_EQ(trv_player_read(player.player, samples, 4), 0u);
    EXPECT_EQ(trv_player_read(player.player, samples, 0), 0u);
}

TEST(LibraryText, VersionLengthsTitlesAndTheDescription) {
    // The version is packed with the major number from bit 16, the minor from bit 8 and the patch
    // lowest, so 1.2.3 would be 0x010203. Minor and patch have to stay below 256 to keep out of
    // the field above.
    EXPECT_EQ(trv_version(), uint32_t{TRV_VERSION_MAJOR} << 16 | TRV_VERSION_MINOR << 8 |
                                 TRV_VERSION_PATCH);
    EXPECT_EQ(std::string(trv_version_string()),
              std::to_string(TRV_VERSION_MAJOR) + "." + std::to_string(TRV_VERSION_MINOR) + "." +
                  std::to_string(TRV_VERSION_PATCH));
    struct LengthCase {
        uint64_t frames;
        const char* text;
    };
    // Milliseconds are cut, not rounded: 44099 frames are 999.98 ms and give .999. In the last
    // case the division drops 0.6 of a frame, so 3877546 ms comes back as 3877545. The 64-bit
    // factor is needed there, as the product is about 171 billion.
    for (const LengthCase& c : {LengthCase{0, "0:00.000"}, LengthCase{44099, "0:00.999"},
                                LengthCase{44100 * 61 + 441, "1:01.010"},
                                LengthCase{uint64_t{44100} * 3600, "1:00:00.000"},
                                LengthCase{uint64_t{44100} * 3877546 / 1000, "1:04:37.545"}}) {
        char text[32];
        EXPECT_EQ(trv_format_length(c.frames, text, sizeof(text)), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
    }
    char small[4];
    // The result is the length of the full text, "1:01.000", even when it doesn't fit. The buffer
    // gets the first three characters and a terminator, so a result of at least the buffer's size
    // means that the text was cut.
    EXPECT_EQ(trv_format_length(44100 * 61, small, sizeof(small)), 8u);
    EXPECT_STREQ(small, "1:0");
    char title[64];
    EXPECT_EQ(trv_title_from_path("/a/b/tune.trv", title, sizeof(title)), 8u);
    EXPECT_STREQ(title, "tune.trv");
    trv_title_from_path("tune.trv", title, sizeof(title));
    EXPECT_STREQ(title, "tune.trv");

    SongHandle song(trv_song_open_file(TRV_SOURCE_DIR "/examples/melody.trv", nullptr));
    // A null buffer of size 0 asks for the length alone, without the terminator.
    size_t length = trv_song_describe(song.song, nullptr, 0);
    std::string text(length, '\0');
    // The size passed includes the terminator, which lands on the string's own closing NUL just
    // past its last character.
    ASSERT_EQ(trv_song_describe(song.song, text.data(), length + 1), length);
    char formatInformation[4096];
    ASSERT_EQ(winampGetExtendedFileInfo(TRV_SOURCE_DIR "/examples/melody.trv",
                                        "formatinformation", formatInformation,
                                        sizeof(formatInformation)),
              1);
    EXPECT_EQ(text, formatInformation);
}

// A score and the summary expected of it. instruments is a set of bits, not a count: 1u << 6 is 64
// and means that bit 6 alone is set.
struct SummaryCase {
    const char* score;
    uint32_t voices, patterns, bars, slowest, fastest, instruments;
};

TEST(LibrarySummary, CountsWhatTheTextWrites) {
    // A score that writes no tempo expects 86 as both slowest and fastest. The last case sets its
    // tempo in the second Pattern, so 86 remains the slowest and just the fastest changes.
    const SummaryCase cases[] = {
        {"7M 5Z7", 1, 1, 2, 86, 86, 0},               // a pan puts one voice on two slots
        {"V0 Q 1 V3 Q 2 M V0 Q 3 M", 2, 1, 2, 86, 86, 0},
        {"V0 Q $ V3 Q 1 M", 1, 1, 1, 86, 86, 0},      // a voice of rests plays no note
        {"Q 1 M M M 2", 1, 1, 4, 86, 86, 0},          // every M, and the last bar of notes
        {"Q ( 1 M )2", 1, 1, 1, 86, 86, 0},           // a repeat's bar lines count once
        {"P01 Q1 M 2 M R01 R01", 1, 1, 2, 86, 86, 0}, // R replays no Pattern and no bar
        {"P01 Q1 M R01 V5 Q2 M", 1, 1, 2, 86, 86, 0}, // notes after R do not sound
        {"P01 Q1 M P02 P03 Q2", 1, 2, 2, 86, 86, 0},  // empty Patterns are not counted
        {"JGSF0000000F YG Q 1 M P =20 Q 2 M", 1, 2, 2, 86, 520, 1u << 6},
    };
    for (const SummaryCase& c : cases) {
        SongHandle song(trv_song_open_memory(c.score, std::strlen(c.score), nullptr));
        ASSERT_NE(song.song, nullptr) << c.score;
        trv_summary s{};
        ASSERT_EQ(trv_song_summary(song.song, &s), 1);
        EXPECT_EQ(s.voices, c.voices) << c.score;
        EXPECT_EQ(s.patterns, c.patterns) << c.score;
        EXPECT_EQ(s.bars, c.bars) << c.score;
        EXPECT_EQ(s.tempo_slowest, c.slowest) << c.score;
        EXPECT_EQ(s.tempo_fastest, c.fastest) << c.score;
        EXPECT_EQ(s.instruments, c.instruments) << c.score;
        // Every bar counted has its frames, in order, within the Song; no other bar has.
        uint64_t start = 0;
        uint64_t end = 0;
        uint64_t before = 0;
        for (uint32_t bar = 1; bar <= s.bars; bar++) {
            ASSERT_EQ(trv_song_bar_frames(song.song, bar, &start, &end), 1) << c.score;
            EXPECT_LE(before, start) << c.score << " bar " << bar;
            EXPECT_LE(start, end) << c.score << " bar " << bar;
            EXPECT_LE(end, trv_song_frames(song.song)) << c.score << " bar " << bar;
            // Keeps this bar's end for the next turn, where the next start may equal it or come
            // later but never earlier, so bars cannot overlap.
            before = end;
        }
        // Bars are numbered from 1, so 0 is refused just as the number after the last bar is.
        EXPECT_EQ(trv_song_bar_frames(song.song, 0, &start, &end), 0) << c.score;
        EXPECT_EQ(trv_song_bar_frames(song.song, s.bars + 1, &start, &end), 0) << c.score;
    }
}

} // namespace

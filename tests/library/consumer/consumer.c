/* Opens, reads, seeks and checks through the installed library; exits 0 when every answer
 * holds, and says which did not otherwise. */
#include <stdio.h>
#include <string.h>

#include <trv/trv.h>

static int failures;

static void expect(int holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "consumer: %s\n", what);
        failures++;
    }
}

/* Passes the diagnostic's address out through user. The fields are read here, during the callback;
   main just tests the pointer to learn that an error arrived. */
static void count_errors(void* user, const trv_diagnostic* diagnostic) {
    if (diagnostic->severity == TRV_SEVERITY_ERROR) {
        *(const trv_diagnostic**)user = diagnostic;
        expect(diagnostic->code == TRV_ERROR_SYMBOL_CANNOT_START, "the error's code");
        expect(diagnostic->line == 2 && diagnostic->column == 3, "the error's place");
    }
}

int main(void) {
    static const char score[] = "S 0 2 4 2 M 1 3 5 M";
    static int16_t whole[1 << 17];
    static int16_t part[1 << 17];
    const trv_diagnostic* error = NULL;
    /* The length leaves out the terminating NUL, which is not part of the score. */
    trv_song* song = trv_song_open_memory(score, sizeof score - 1, NULL);
    trv_player* player = trv_player_new(song);
    uint64_t frames = trv_song_frames(song);
    size_t got;

    expect(song != NULL && player != NULL, "the score opens");
    expect(trv_version() >> 16 == TRV_VERSION_MAJOR, "the library's major version");
    /* A song that failed to open ends here too, with 0 frames. The upper limit keeps the whole
       song within both buffers. */
    if (frames == 0 || frames * TRV_CHANNELS > sizeof whole / sizeof whole[0]) {
        fprintf(stderr, "consumer: a length of %llu frames\n", (unsigned long long)frames);
        return 1;
    }
    got = trv_player_read(player, whole, (size_t)frames + 100);
    expect(got == frames, "a read stops at the end");
    expect(trv_player_read(player, whole, 10) == 0, "nothing after the end");
    trv_player_seek(player, frames / 3);
    got = trv_player_read(player, part, (size_t)frames);
    expect(got == frames - frames / 3, "a read from a seek");
    /* A frame is 4 bytes, two 16-bit samples. Dividing before multiplying by the channels keeps
       the offset on a frame boundary: for 100 frames it is 33 * 2 = 66. */
    expect(memcmp(part, whole + frames / 3 * TRV_CHANNELS, got * 4) == 0, "the seek's bytes");
    expect(trv_check_memory("Q 1\n  ] 2", 9, count_errors, &error) == 1 && error != NULL,
           "checking finds the error");
    trv_player_free(player);
    trv_song_free(song);
    return failures == 0 ? 0 : 1;
}

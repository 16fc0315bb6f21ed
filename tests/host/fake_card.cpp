// A sound card for the tests, as an ALSA plug-in (type trvfake): it plays in real time by the
// monotonic clock and appends every frame to a file at the moment it is played, so a test sees
// exactly what a listener would have heard: dropped audio never reaches the file, a pause stops
// the clock. Options make it unable to pause, let it go away after some time of playing, stop
// its position from moving, or refuse to open.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t rate = 44100;
constexpr uint32_t channels = 2;
constexpr uint32_t bytesPerFrame = 4;
constexpr long tickNs = 5000000; // the poll descriptor wakes every 5 ms
constexpr int64_t never = -1;

struct FakeCard {
    snd_pcm_ioplug_t io;
    std::FILE* played;
    int64_t goneAfterMs;   // after this much playing the card is gone (never: stays)
    int64_t stallAfterMs;  // after this much playing the position stops (never: keeps moving)
    std::vector<int16_t> ring; // the card's buffer
    uint64_t given;        // frames transferred since prepare
    uint64_t playedFrames; // frames played since prepare
    bool running;
    Clock::time_point runningSince;
    uint64_t playedAtRun;  // playedFrames when running began
    int64_t playedMsBefore; // milliseconds played in earlier runs since open
    bool gone;
};

FakeCard* CardOf(snd_pcm_ioplug_t* io) {
    return static_cast<FakeCard*>(io->private_data);
}

int64_t RunningMs(const FakeCard* card) {
    if (!card->running) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                 card->runningSince)
        .count();
}

// Writes the frames from playedFrames up to target out of the ring into the file.
void PlayUpTo(FakeCard* card, uint64_t target) {
    uint64_t size = card->io.buffer_size;
    for (; card->playedFrames < target; card->playedFrames++) {
        const int16_t* frame = &card->ring[(card->playedFrames % size) * channels];
        std::fwrite(frame, bytesPerFrame, 1, card->played);
    }
    std::fflush(card->played);
}

// Brings the position up to now; false on an underrun (everything given has been played).
bool Advance(FakeCard* card) {
    if (!card->running) {
        return true;
    }
    int64_t ms = card->playedMsBefore + RunningMs(card);
    if (card->goneAfterMs != never && ms >= card->goneAfterMs) {
        card->gone = true;
    }
    auto elapsed = Clock::now() - card->runningSince;
    if (card->stallAfterMs != never && ms >= card->stallAfterMs) {
        elapsed = std::chrono::milliseconds(card->stallAfterMs - card->playedMsBefore);
    }
    uint64_t frames = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * rate / 1000000);
    uint64_t target = card->playedAtRun + frames;
    PlayUpTo(card, std::min(target, card->given));
    return target < card->given;
}

void Halt(FakeCard* card) {
    card->playedMsBefore += RunningMs(card);
    card->running = false;
}

void Run(FakeCard* card) {
    card->running = true;
    card->runningSince = Clock::now();
    card->playedAtRun = card->playedFrames;
}

int Start(snd_pcm_ioplug_t* io) {
    FakeCard* card = CardOf(io);
    if (card->gone) {
        return -ENODEV;
    }
    Run(card);
    return 0;
}

// Dropping: what was not played is lost.
int Stop(snd_pcm_ioplug_t* io) {
    Halt(CardOf(io));
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    FakeCard* card = CardOf(io);
    if (card->gone) {
        return -ENODEV;
    }
    if (!Advance(card)) {
        Halt(card);
        return -EPIPE;
    }
    return static_cast<snd_pcm_sframes_t>(card->playedFrames % io->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    FakeCard* card = CardOf(io);
    const char* source =
        static_cast<const char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
    for (snd_pcm_uframes_t frame = 0; frame < size; frame++) {
        std::memcpy(&card->ring[((card->given + frame) % io->buffer_size) * channels],
                    source + frame * bytesPerFrame, bytesPerFrame);
    }
    card->given += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int Prepare(snd_pcm_ioplug_t* io) {
    FakeCard* card = CardOf(io);
    if (card->gone) {
        return -ENODEV;
    }
    Halt(card);
    card->given = 0;
    card->playedFrames = 0;
    card->ring.assign(io->buffer_size * channels, 0);
    return 0;
}

int HardwareParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
    CardOf(io)->ring.assign(io->buffer_size * channels, 0);
    return 0;
}

int PauseCard(snd_pcm_ioplug_t* io, int enable) {
    FakeCard* card = CardOf(io);
    if (enable != 0) {
        Advance(card);
        Halt(card);
    } else {
        Run(card);
    }
    return 0;
}

// The poll descriptor is a timer: the card is looked at every tick.
int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* descriptors, unsigned int count,
                unsigned short* revents) {
    uint64_t expirations = 0;
    if (read(io->poll_fd, &expirations, sizeof expirations) < 0 && errno != EAGAIN) {
        return -errno;
    }
    *revents = count > 0 && descriptors[0].revents != 0 ? POLLOUT : 0;
    return 0;
}

int CloseCard(snd_pcm_ioplug_t* io) {
    FakeCard* card = CardOf(io);
    std::fclose(card->played);
    close(io->poll_fd);
    delete card;
    return 0;
}

// Without a pause callback ALSA reports that the card cannot pause.
snd_pcm_ioplug_callback_t Callbacks(bool canPause) {
    snd_pcm_ioplug_callback_t callbacks = {};
    callbacks.start = Start;
    callbacks.stop = Stop;
    callbacks.pointer = Pointer;
    callbacks.transfer = Transfer;
    callbacks.close = CloseCard;
    callbacks.hw_params = HardwareParams;
    callbacks.prepare = Prepare;
    callbacks.pause = canPause ? PauseCard : nullptr;
    callbacks.poll_revents = PollRevents;
    return callbacks;
}

const snd_pcm_ioplug_callback_t pausingCallbacks = Callbacks(true);
const snd_pcm_ioplug_callback_t nonPausingCallbacks = Callbacks(false);

int Constrain(snd_pcm_ioplug_t* io) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    int result = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    result = result < 0 ? result
                        : snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    result = result < 0 ? result
                        : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS,
                                                          channels, channels);
    result = result < 0
                 ? result
                 : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, rate, rate);
    result = result < 0 ? result
                        : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                                                          256, 1 << 16);
    result = result < 0 ? result
                        : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return result;
}

struct CardOptions {
    std::string file;
    bool canPause = true;
    bool refuseOpen = false;
    int64_t goneAfterMs = never;
    int64_t stallAfterMs = never;
};

int ReadOptions(snd_config_t* conf, CardOptions* options) {
    snd_config_iterator_t position;
    snd_config_iterator_t next;
    snd_config_for_each(position, next, conf) {
        snd_config_t* node = snd_config_iterator_entry(position);
        const char* id = nullptr;
        snd_config_get_id(node, &id);
        std::string key = id;
        long number = 0;
        const char* text = nullptr;
        if (key == "comment" || key == "type" || key == "hint") {
            continue;
        }
        if (key == "file" && snd_config_get_string(node, &text) == 0) {
            options->file = text;
        } else if (key == "file" || snd_config_get_integer(node, &number) < 0) {
            return -EINVAL;
        } else if (key == "pause") {
            options->canPause = number != 0;
        } else if (key == "refuse") {
            options->refuseOpen = number != 0;
        } else if (key == "gone_ms") {
            options->goneAfterMs = number < 0 ? never : number;
        } else if (key == "stall_ms") {
            options->stallAfterMs = number < 0 ? never : number;
        } else {
            return -EINVAL;
        }
    }
    return options->file.empty() ? -EINVAL : 0;
}

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(trvfake) {
    (void)root;
    CardOptions options;
    int result = ReadOptions(conf, &options);
    if (result < 0) {
        return result;
    }
    if (options.refuseOpen || stream != SND_PCM_STREAM_PLAYBACK) {
        return -EBUSY;
    }
    FakeCard* card = new FakeCard{};
    card->played = std::fopen(options.file.c_str(), "ab");
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    struct itimerspec period = {{0, tickNs}, {0, tickNs}};
    if (card->played == nullptr || timer < 0 || timerfd_settime(timer, 0, &period, nullptr) < 0) {
        result = -errno;
        if (card->played != nullptr) {
            std::fclose(card->played);
        }
        if (timer >= 0) {
            close(timer);
        }
        delete card;
        return result;
    }
    card->goneAfterMs = options.goneAfterMs;
    card->stallAfterMs = options.stallAfterMs;
    card->io.version = SND_PCM_IOPLUG_VERSION;
    card->io.name = "trvplay test card";
    card->io.callback = options.canPause ? &pausingCallbacks : &nonPausingCallbacks;
    card->io.private_data = card;
    card->io.poll_fd = timer;
    card->io.poll_events = POLLIN;
    card->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    result = snd_pcm_ioplug_create(&card->io, name, stream, mode);
    if (result < 0) {
        std::fclose(card->played);
        close(timer);
        delete card;
        return result;
    }
    result = Constrain(&card->io);
    if (result < 0) {
        snd_pcm_ioplug_delete(&card->io);
        return result;
    }
    *pcmp = card->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(trvfake)

} // extern "C"

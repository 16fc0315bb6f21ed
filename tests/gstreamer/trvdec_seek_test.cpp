// trvdec seeking: TIME and frame (DEFAULT) seeks at many frames, flushing and not, from a paused
// and from a playing pipeline, each landing on frame floor(t x 44,100 / 10^9) at once with a
// new segment and DISCONT and the PCM libtrv's player gives from there; stop positions; seeks
// after the end and before the score is in; positions; and the seeks it refuses.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include "gst_fixture.h"

namespace trv_gst_test {
namespace {

// The song must have more than 123457 frames, about 2.8 seconds, because the cases below use that
// frame as a fixed target.
const char* const seekScore = "examples/groove.trv";

// The landing frame is kept apart from the value sent, since many times fall in one frame and
// rounding can move a start time into the frame before.
struct SeekCase {
    const char* name;
    GstFormat format;
    uint64_t frame; // where it lands
    gint64 value;   // the seek's start: a time, or the frame itself
};

// The earliest time that falls in frame.
gint64 EarliestTime(uint64_t frame) {
    // Rounding up is what makes this differ from FrameTime: frame 1 starts at 22675.7 ns, so this
    // gives 22676, which lies in frame 1, while FrameTime gives 22675, which lies in frame 0.
    return static_cast<gint64>(gst_util_uint64_scale_ceil(frame, GST_SECOND, TRV_SAMPLE_RATE));
}

// A TIME target t lands on floor(t x 44,100 / 10^9): inside a frame, at a frame's start
// time (which rounding puts in the frame before), and at the edges of buffers.
std::vector<SeekCase> SeekCases(uint64_t frames) {
    auto time = [](const char* name, uint64_t frame, gint64 value) {
        return SeekCase{name, GST_FORMAT_TIME, frame, value};
    };
    auto frame = [](const char* name, uint64_t frame) {
        return SeekCase{name, GST_FORMAT_DEFAULT, frame, static_cast<gint64>(frame)};
    };
    // A frame lasts about 22675.7 ns, so the 10000 and 20000 added to an earliest time stay within
    // the same frame: 22676 + 10000 = 32676 is still in frame 1. FrameTime(2) is 45351, just short
    // of the exact 45351.5, and so lands on frame 1. Targets 4095, 4096 and 4097 lie on both sides
    // of a multiple of 4096.
    return {
        time("time 0", 0, 0),
        time("time inside frame 1", 1, EarliestTime(1) + 10000),
        time("frame 2's start time, in frame 1", 1, static_cast<gint64>(FrameTime(2))),
        time("a buffer's end", 4096, EarliestTime(4096)),
        time("one second", 44100, static_cast<gint64>(GST_SECOND)),
        time("the middle", frames / 2 + 3, EarliestTime(frames / 2 + 3) + 20000),
        time("the last frame", frames - 1, EarliestTime(frames - 1)),
        frame("frame 1", 1),
        frame("frame 4095", 4095),
        frame("frame 4097", 4097),
        frame("frame 123457", 123457),
        frame("the last frame", frames - 1),
    };
}

bool Seek(GstElement* element, const SeekCase& seek, GstSeekFlags flags, gint64 stop = -1) {
    // A stop of -1 means no stop is set, so a real stop position must be some other value.
    return gst_element_seek(element, 1.0, seek.format, flags, GST_SEEK_TYPE_SET, seek.value,
                            stop == -1 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, stop);
}

// Checks what came after a seek against libtrv from the frame the seek must land on.
void ExpectLanding(const Decoded& decoded, const std::string& bytes, uint64_t frame,
                   uint64_t count) {
    // A fault found while the samples were gathered would put the checks below in doubt, so it is
    // reported first.
    EXPECT_EQ(decoded.stampFault, "");
    EXPECT_EQ(decoded.firstFrame, frame);
    EXPECT_TRUE(decoded.firstDiscont);
    EXPECT_EQ(decoded.segment.format, GST_FORMAT_TIME);
    // Start and stream time must both be the landing frame's own time, not the time that was asked
    // for: a seek to 32676 ns gives a segment starting at 22675.
    EXPECT_EQ(decoded.segment.start, FrameTime(frame));
    EXPECT_EQ(decoded.segment.time, FrameTime(frame));
    std::vector<int16_t> expected = ReferenceFrom(bytes, frame, count);
    // std::equal reads as many decoded samples as are expected, so there must be at least that
    // many; the assertion leaves this helper if not. Extra samples pass, which is why callers that
    // play to the end or to a stop also check the exact size.
    ASSERT_GE(decoded.pcm.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.pcm.begin()));
}

// One pipeline serves all the cases, so each seek also starts from where the one before it landed.
TEST(TrvdecSeek, EveryTargetLandsOnItsFrameWhenFlushingFromPaused) {
    std::string path = SourcePath(seekScore);
    std::string bytes = ReadBytes(path);
    uint64_t frames = CompileReference(bytes, false).frames;
    Pipeline run("filesrc location=" + path);
    ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
    for (const SeekCase& seek : SeekCases(frames)) {
        SCOPED_TRACE(seek.name);
        // Checks the table before the element: a time whose frame was worked out wrongly fails
        // here and not as a decoder error.
        ASSERT_TRUE(seek.format == GST_FORMAT_DEFAULT || TimeFrame(seek.value) == seek.frame);
        ASSERT_TRUE(Seek(run.pipeline, seek, GST_SEEK_FLAG_FLUSH));
        // A flushing seek throws away the prerolled buffer, and the state change is pending until
        // a new one arrives. Waiting for it makes the sample pulled next the one from after the
        // seek.
        ASSERT_EQ(gst_element_get_state(run.pipeline, nullptr, nullptr, 20 * GST_SECOND),
                  GST_STATE_CHANGE_SUCCESS);
        GstSample* sample = gst_app_sink_pull_preroll(run.sink);
        ASSERT_NE(sample, nullptr);
        Decoded decoded;
        TakeSample(sample, &decoded);
        gst_sample_unref(sample);
        // The prerolled buffer is compared over its own length, whatever number of frames it
        // holds.
        ExpectLanding(decoded, bytes, seek.frame, decoded.pcm.size() / TRV_CHANNELS);
    }
}

TEST(TrvdecSeek, AFlushingSeekWhilePlayingPlaysOnFromItsFrameToTheEnd) {
    std::string path = SourcePath(seekScore);
    std::string bytes = ReadBytes(path);
    uint64_t frames = CompileReference(bytes, false).frames;
    for (const SeekCase& seek : SeekCases(frames)) {
        SCOPED_TRACE(seek.name);
        // With room for two buffers the sink soon blocks the decoder, so it is still partway
        // through the song when the seek arrives.
        Pipeline run("filesrc location=" + path, "", 2);
        ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
        // Pulling one sample proves that playback is under way before the seek is sent.
        gst_sample_unref(gst_app_sink_pull_sample(run.sink));
        ASSERT_TRUE(Seek(run.pipeline, seek, GST_SEEK_FLAG_FLUSH));
        // The flush has emptied the sink's queue, so the first sample drained belongs to the new
        // segment.
        Decoded decoded = DrainToEos(run.sink);
        ExpectLanding(decoded, bytes, seek.frame, frames - seek.frame);
        EXPECT_EQ(decoded.pcm.size(), (frames - seek.frame) * TRV_CHANNELS);
    }
}

// Samples until the first of a new segment, then to EOS: what a non-flushing seek brought.
Decoded DrainFromNewSegment(GstAppSink* sink, GstClockTime start) {
    Decoded decoded;
    // Without a flush, samples of the old segment come first. They are skipped until a segment
    // with the wanted start appears; from then on pcm is not empty and the rest is taken. A
    // timeout ends the loop just as EOS does, so the caller must check the length.
    while (GstSample* sample = gst_app_sink_try_pull_sample(sink, 20 * GST_SECOND)) {
        if (!decoded.pcm.empty() || gst_sample_get_segment(sample)->start == start) {
            TakeSample(sample, &decoded);
        }
        gst_sample_unref(sample);
    }
    return decoded;
}

TEST(TrvdecSeek, ANonFlushingSeekLandsOnItsFrameWhilePlayingAndWhilePaused) {
    std::string path = SourcePath(seekScore);
    std::string bytes = ReadBytes(path);
    uint64_t frames = CompileReference(bytes, false).frames;
    for (GstState state : {GST_STATE_PAUSED, GST_STATE_PLAYING}) {
        for (const SeekCase& seek : SeekCases(frames)) {
            // The first segment starts at 0, so a seek to frame 0 could not be recognised by its
            // start. The limit of 16384 frames leaves one second, the middle, frame 123457 and the
            // last frame.
            if (seek.frame < 4096 * 4) {
                continue; // the segment must differ from the one playing
            }
            SCOPED_TRACE(std::string(seek.name) + (state == GST_STATE_PAUSED ? ", paused" : ""));
            // A limit of one buffer stops the decoder early in the song, so the seek interrupts it
            // and does not come after its end.
            Pipeline run("filesrc location=" + path, "", 1);
            ASSERT_TRUE(run.SetState(state));
            ASSERT_TRUE(Seek(run.pipeline, seek, GST_SEEK_FLAG_NONE));
            // In the paused case this lets the waiting samples through to reach the new segment;
            // in the playing case it changes nothing.
            ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
            Decoded decoded = DrainFromNewSegment(run.sink, FrameTime(seek.frame));
            ExpectLanding(decoded, bytes, seek.frame, frames - seek.frame);
            // Compared exactly, so frames missing at the end or played twice are caught.
            EXPECT_EQ(decoded.pcm.size(), (frames - seek.frame) * TRV_CHANNELS);
        }
    }
}

TEST(TrvdecSeek, AStopPositionEndsTheStreamAfterItsLastFrame) {
    std::string path = SourcePath(seekScore);
    std::string bytes = ReadBytes(path);
    struct StopCase {
        GstFormat format;
        uint64_t start;
        gint64 stop;
        uint64_t endFrame; // the first frame not played
    };
    // A stop given as a frame is itself the first one not played, so 1000 to 1001 is a single
    // frame and 4000 to 9000 crosses 4096 and 8192. For a stop time, the end is the time in frames
    // rounded up: 22675 ns is 0.99997 frames and gives 1, 22676 ns is 1.00001 and gives 2, and two
    // seconds is exactly 88200.
    const StopCase stops[] = {
        {GST_FORMAT_DEFAULT, 1000, 1001, 1001},
        {GST_FORMAT_DEFAULT, 4000, 9000, 9000},
        {GST_FORMAT_DEFAULT, 0, 4096, 4096},
        // Frames that start before a stop time play: 22676 ns is just past frame 1's start.
        {GST_FORMAT_TIME, 0, 22676, 2},
        {GST_FORMAT_TIME, 0, 22675, 1},
        {GST_FORMAT_TIME, 44100, static_cast<gint64>(2 * GST_SECOND), 88200},
    };
    for (const StopCase& stop : stops) {
        SCOPED_TRACE(stop.stop);
        Pipeline run("filesrc location=" + path);
        ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
        // The name is left empty because the trace above already identifies the case by its stop.
        SeekCase seek = {"", stop.format, stop.start,
                         stop.format == GST_FORMAT_TIME ? EarliestTime(stop.start)
                                                        : static_cast<gint64>(stop.start)};
        ASSERT_TRUE(Seek(run.pipeline, seek, GST_SEEK_FLAG_FLUSH, stop.stop));
        ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
        Decoded decoded = DrainToEos(run.sink);
        ExpectLanding(decoded, bytes, stop.start, stop.endFrame - stop.start);
        // ExpectLanding accepts extra samples, so this is the check that the stream really ends at
        // the stop.
        EXPECT_EQ(decoded.pcm.size(), (stop.endFrame - stop.start) * TRV_CHANNELS);
    }
}

TEST(TrvdecSeek, PlacesCountedFromTheEndLandOnTheirFrames) {
    std::string path = SourcePath(seekScore);
    std::string bytes = ReadBytes(path);
    uint64_t frames = CompileReference(bytes, false).frames;
    struct EndCase {
        GstFormat format;
        gint64 fromEnd;
        uint64_t frame;
    };
    // Offsets from the end are negative. The time case goes through the rounded duration, so it
    // may land one frame before frames - 44100: a song of 44101 frames lasts 1000022675 ns, and
    // one second earlier is 22675 ns, in frame 0 and not 1.
    const EndCase ends[] = {
        {GST_FORMAT_DEFAULT, -1000, frames - 1000},
        {GST_FORMAT_DEFAULT, -1, frames - 1},
        {GST_FORMAT_TIME, -static_cast<gint64>(GST_SECOND),
         TimeFrame(FrameTime(frames) - GST_SECOND)},
    };
    for (const EndCase& end : ends) {
        SCOPED_TRACE(end.fromEnd);
        Pipeline run("filesrc location=" + path);
        ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
        // The seek goes through gst_element_seek directly, since the helper Seek counts its start
        // from the beginning.
        ASSERT_TRUE(gst_element_seek(run.pipeline, 1.0, end.format, GST_SEEK_FLAG_FLUSH,
                                     GST_SEEK_TYPE_END, end.fromEnd, GST_SEEK_TYPE_NONE, -1));
        ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
        Decoded decoded = DrainToEos(run.sink);
        ExpectLanding(decoded, bytes, end.frame, frames - end.frame);
        EXPECT_EQ(decoded.pcm.size(), (frames - end.frame) * TRV_CHANNELS);
    }
}

// A segment seek reports its end with a SEGMENT_DONE message in place of EOS. Nobody pulls samples
// here, which works because the sink's default has no buffer limit and so does not block the
// decoder.
TEST(TrvdecSeek, ASegmentSeekEndsInSegmentDone) {
    Pipeline run("filesrc location=" + SourcePath(seekScore));
    ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
    ASSERT_TRUE(gst_element_seek(run.pipeline, 1.0, GST_FORMAT_DEFAULT,
                                 static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH |
                                                           GST_SEEK_FLAG_SEGMENT),
                                 GST_SEEK_TYPE_SET, 100, GST_SEEK_TYPE_SET, 5000));
    ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
    // EOS and errors are let through as well, so a wrong ending fails at once and not after 20
    // seconds.
    GstMessage* message = gst_bus_timed_pop_filtered(
        run.bus, 20 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_SEGMENT_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_SEGMENT_DONE);
    GstFormat format;
    gint64 position = -1;
    gst_message_parse_segment_done(message, &format, &position);
    // The position comes back in TIME although the seek was in frames: frame 5000 starts at
    // 113378684 ns after rounding down.
    EXPECT_EQ(format, GST_FORMAT_TIME);
    EXPECT_EQ(static_cast<uint64_t>(position), FrameTime(5000));
    gst_message_unref(message);
}

TEST(TrvdecSeek, RatesOtherThanOneAndByteSeeksAreRefused) {
    Pipeline run("filesrc location=" + SourcePath(seekScore));
    ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
    // Faster, slower and backward rates are tried. The seeks go to the decoder itself, so the
    // refusal is its own and not that of another element in the pipeline.
    for (double rate : {2.0, 0.5, -1.0}) {
        EXPECT_FALSE(gst_element_seek(run.decoder, rate, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                      GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, -1));
    }
    EXPECT_FALSE(gst_element_seek(run.decoder, 1.0, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH,
                                  GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, -1));
    // Playback goes on from where it stood.
    ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
    Decoded decoded = DrainToEos(run.sink);
    EXPECT_EQ(decoded.stampFault, "");
    // A refused seek must leave no trace even with the flush flag: the stream still begins at
    // frame 0 with unbroken stamps.
    EXPECT_EQ(decoded.firstFrame, 0u);
}

TEST(TrvdecSeek, AFlushingSeekAfterTheEndPlaysAgainFromItsFrame) {
    std::string path = SourcePath(seekScore);
    std::string bytes = ReadBytes(path);
    uint64_t frames = CompileReference(bytes, false).frames;
    Pipeline run("filesrc location=" + path);
    ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
    // Draining first makes sure the decoder has finished the song and the sink has seen EOS.
    EXPECT_EQ(DrainToEos(run.sink).pcm.size(), frames * TRV_CHANNELS);
    uint64_t frame = frames / 3;
    // The pipeline stays in PLAYING throughout; the flush clears the EOS in the sink, so no
    // further state change is needed.
    ASSERT_TRUE(gst_element_seek(run.pipeline, 1.0, GST_FORMAT_DEFAULT, GST_SEEK_FLAG_FLUSH,
                                 GST_SEEK_TYPE_SET, static_cast<gint64>(frame),
                                 GST_SEEK_TYPE_NONE, -1));
    Decoded decoded = DrainToEos(run.sink);
    ExpectLanding(decoded, bytes, frame, frames - frame);
    EXPECT_EQ(decoded.pcm.size(), (frames - frame) * TRV_CHANNELS);
}

TEST(TrvdecSeek, ASeekBeforeTheScoreIsInWaitsForIt) {
    std::string bytes = ReadBytes(SourcePath(seekScore));
    uint64_t frames = CompileReference(bytes, false).frames;
    // Both kinds of seek must be remembered, as neither has a song to act on yet.
    for (GstSeekFlags flags : {GST_SEEK_FLAG_FLUSH, GST_SEEK_FLAG_NONE}) {
        SCOPED_TRACE(flags);
        GstHarness* harness = gst_harness_new("trvdec");
        gst_harness_set_src_caps_str(harness, "audio/x-tarvel");
        uint64_t frame = 12345;
        // The event is sent before a single byte of the score, so its acceptance cannot depend on
        // the song's length.
        ASSERT_TRUE(gst_harness_push_upstream_event(
            harness, gst_event_new_seek(1.0, GST_FORMAT_DEFAULT, flags, GST_SEEK_TYPE_SET,
                                        static_cast<gint64>(frame), GST_SEEK_TYPE_NONE, -1)));
        gst_harness_push(harness, gst_buffer_new_memdup(bytes.data(), bytes.size()));
        gst_harness_push_event(harness, gst_event_new_eos());
        GstBuffer* first = gst_harness_pull(harness);
        ASSERT_NE(first, nullptr);
        // The first buffer must already start at the target; one from frame 0 would mean the seek
        // was applied late or lost.
        EXPECT_EQ(GST_BUFFER_OFFSET(first), frame);
        EXPECT_EQ(GST_BUFFER_PTS(first), FrameTime(frame));
        EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(first, GST_BUFFER_FLAG_DISCONT));
        gst_buffer_unref(first);
        gint64 duration = -1;
        // The duration is still that of the whole song, not of the part after the seek.
        EXPECT_TRUE(gst_element_query_duration(harness->element, GST_FORMAT_DEFAULT, &duration));
        EXPECT_EQ(static_cast<uint64_t>(duration), frames);
        gst_harness_teardown(harness);
    }
}

TEST(TrvdecSeek, ThePositionIsTheNextFrameInFramesAndInTime) {
    std::string path = SourcePath(seekScore);
    // One buffer of room limits how far the decoder can run ahead of the sample the test looks at.
    Pipeline run("filesrc location=" + path, "", 1);
    ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
    uint64_t frame = 54321;
    ASSERT_TRUE(gst_element_seek(run.pipeline, 1.0, GST_FORMAT_DEFAULT, GST_SEEK_FLAG_FLUSH,
                                 GST_SEEK_TYPE_SET, static_cast<gint64>(frame),
                                 GST_SEEK_TYPE_NONE, -1));
    // The seek has to preroll again before the sample and the position can be read together.
    ASSERT_EQ(gst_element_get_state(run.pipeline, nullptr, nullptr, 20 * GST_SECOND),
              GST_STATE_CHANGE_SUCCESS);
    GstSample* sample = gst_app_sink_pull_preroll(run.sink);
    ASSERT_NE(sample, nullptr);
    uint64_t end = GST_BUFFER_OFFSET_END(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    gint64 frames = -1, time = -1;
    ASSERT_TRUE(gst_element_query_position(run.decoder, GST_FORMAT_DEFAULT, &frames));
    ASSERT_TRUE(gst_element_query_position(run.decoder, GST_FORMAT_TIME, &time));
    // The task may have made one more buffer, which waits for the full appsink.
    EXPECT_GE(static_cast<uint64_t>(frames), end);
    // The sample spans frame to end, so end - frame is one buffer's length and the bound allows
    // two more. With a buffer of 4096 frames, end is 58417 and the position may be up to 66609.
    EXPECT_LE(static_cast<uint64_t>(frames), end + 2 * (end - frame));
    // The time is held to the frame position just queried, not to the sample's end, so a decoder
    // that has moved ahead still passes.
    EXPECT_EQ(static_cast<uint64_t>(time), FrameTime(frames));
}

} // namespace
} // namespace trv_gst_test

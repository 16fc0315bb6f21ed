// trvdec decoding whole scores: the caps it gives, every frame of the song and no more, exact
// stamps on every buffer, the same PCM as libtrv's player in both sample formats, whether the
// score is pulled or pushed, and the tags and answers to queries that describe it.
#include <gst/audio/audio.h>
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "gst_fixture.h"

namespace trv_gst_test {
namespace {

const char* const scores[] = {
    "examples/melody.trv",
    "examples/two-voices.trv",
    "examples/groove.trv",
    "tests/pins/scores/sixteen_voices.trv",
    "tests/pins/scores/tempo_steps.trv",
};

// Each score gets a new pipeline, and the duration queries come after EOS, when the whole song has
// been through the decoder.
TEST(TrvdecDecode, PulledFromAFileGivesEveryFrameOfLibtrvWithExactStamps) {
    for (const char* score : scores) {
        SCOPED_TRACE(score);
        std::string path = SourcePath(score);
        Reference reference = CompileReference(ReadBytes(path), true);
        ASSERT_TRUE(reference.compiles);
        Pipeline run("filesrc location=" + path);
        ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
        Decoded decoded = DrainToEos(run.sink);
        EXPECT_EQ(decoded.stampFault, "");
        EXPECT_EQ(decoded.firstFrame, 0u);
        EXPECT_TRUE(decoded.firstDiscont);
        // The size is held against the frame count libtrv reports, and the contents against what
        // its player delivered, so the two sources must agree as well.
        EXPECT_EQ(decoded.pcm.size(), reference.frames * TRV_CHANNELS);
        // Compared as a bool, a mismatch prints no sample values.
        EXPECT_TRUE(decoded.pcm == reference.pcm);
        gint64 duration = -1;
        EXPECT_TRUE(gst_element_query_duration(run.decoder, GST_FORMAT_TIME, &duration));
        EXPECT_EQ(static_cast<uint64_t>(duration), FrameTime(reference.frames));
        // In this element's DEFAULT format the unit is a frame, so the expected value needs no
        // rounding.
        EXPECT_TRUE(gst_element_query_duration(run.decoder, GST_FORMAT_DEFAULT, &duration));
        EXPECT_EQ(static_cast<uint64_t>(duration), reference.frames);
    }
}

// The same elements are used twice. The second pass must start at frame 0 again, which shows that
// no position or score state is carried over from the first.
TEST(TrvdecDecode, APipelineStoppedAndStartedAgainPlaysTheSameFrames) {
    std::string path = SourcePath("examples/melody.trv");
    Reference reference = CompileReference(ReadBytes(path), true);
    Pipeline run("filesrc location=" + path);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
        Decoded decoded = DrainToEos(run.sink);
        EXPECT_EQ(decoded.stampFault, "");
        EXPECT_EQ(decoded.firstFrame, 0u);
        EXPECT_EQ(decoded.pcm.size(), reference.pcm.size());
        EXPECT_TRUE(decoded.pcm == reference.pcm);
        // NULL rather than READY: appsink keeps its EOS through READY.
        ASSERT_TRUE(run.SetState(GST_STATE_NULL));
    }
}

TEST(TrvdecDecode, CapsAreStereo16BitAt44100ByDefault) {
    Pipeline run("filesrc location=" + SourcePath("examples/melody.trv"));
    // PAUSED is enough: the sink prerolls one buffer, and its sample carries the negotiated caps.
    ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
    GstSample* sample = gst_app_sink_pull_preroll(run.sink);
    ASSERT_NE(sample, nullptr);
    GstAudioInfo info;
    ASSERT_TRUE(gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)));
    EXPECT_EQ(GST_AUDIO_INFO_FORMAT(&info), GST_AUDIO_FORMAT_S16LE);
    EXPECT_EQ(GST_AUDIO_INFO_RATE(&info), TRV_SAMPLE_RATE);
    EXPECT_EQ(GST_AUDIO_INFO_CHANNELS(&info), TRV_CHANNELS);
    EXPECT_EQ(GST_AUDIO_INFO_LAYOUT(&info), GST_AUDIO_LAYOUT_INTERLEAVED);
    gst_sample_unref(sample);
}

// The harness pushes the score as a source that cannot be pulled from does.
std::vector<GstBuffer*> PushWhole(GstHarness* harness, const std::string& bytes,
                                  size_t pieceBytes) {
    // The harness sends its caps ahead of the first buffer, so they must be set before the loop
    // pushes.
    gst_harness_set_src_caps_str(harness, "audio/x-tarvel");
    for (size_t at = 0; at < bytes.size(); at += pieceBytes) {
        // The last piece holds what is left: 10 bytes in pieces of 7 go as 7 and 3.
        size_t size = std::min(pieceBytes, bytes.size() - at);
        GstBuffer* piece = gst_buffer_new_memdup(bytes.data() + at, size);
        // The push takes over the reference to the piece, so it is not released here.
        EXPECT_EQ(gst_harness_push(harness, piece), GST_FLOW_OK);
    }
    EXPECT_TRUE(gst_harness_push_event(harness, gst_event_new_eos()));
    std::vector<GstBuffer*> buffers;
    // Buffers and events wait in separate queues of the harness. EOS follows the last buffer
    // downstream, so once it is seen the buffers are all queued and the loop below can take them
    // without waiting. If no event comes in the harness's own time limit, the pull returns null
    // and the wait ends.
    while (GstEvent* event = gst_harness_pull_event(harness)) {
        GstEventType type = GST_EVENT_TYPE(event);
        gst_event_unref(event);
        if (type == GST_EVENT_EOS) {
            break;
        }
    }
    while (GstBuffer* buffer = gst_harness_try_pull(harness)) {
        buffers.push_back(buffer);
    }
    // The caller owns the buffers and must release each one.
    return buffers;
}

TEST(TrvdecDecode, PushedInPiecesGivesTheSameFramesAsPulled) {
    std::string bytes = ReadBytes(SourcePath("examples/rondo.trv"));
    Reference reference = CompileReference(bytes, true);
    // One byte at a time, an odd size and a larger block place the cuts at different points of the
    // text, so tokens get split between buffers.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
        SCOPED_TRACE(piece);
        GstHarness* harness = gst_harness_new("trvdec");
        std::vector<GstBuffer*> buffers = PushWhole(harness, bytes, piece);
        std::vector<int16_t> pcm;
        uint64_t frame = 0;
        for (GstBuffer* buffer : buffers) {
            // The stamps must run on from the frames counted so far, however the input was cut.
            EXPECT_EQ(GST_BUFFER_OFFSET(buffer), frame);
            EXPECT_EQ(GST_BUFFER_PTS(buffer), FrameTime(frame));
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            const int16_t* samples = reinterpret_cast<const int16_t*>(map.data);
            pcm.insert(pcm.end(), samples, samples + map.size / sizeof(int16_t));
            // A frame is TRV_CHANNELS 16-bit samples, four bytes in stereo, so 16384 bytes advance
            // the count by 4096.
            frame += map.size / (TRV_CHANNELS * sizeof(int16_t));
            gst_buffer_unmap(buffer, &map);
            gst_buffer_unref(buffer);
        }
        EXPECT_EQ(frame, reference.frames);
        EXPECT_TRUE(pcm == reference.pcm);
        gst_harness_teardown(harness);
    }
}

TEST(TrvdecDecode, FloatWhenDownstreamAsksForItIsEachSampleOver32768) {
    std::string bytes = ReadBytes(SourcePath("examples/two-voices.trv"));
    Reference reference = CompileReference(bytes, true);
    GstHarness* harness = gst_harness_new("trvdec");
    // The sink caps must be in place before the score is pushed, because the decoder picks its
    // output format from what downstream accepts.
    gst_harness_set_sink_caps_str(harness, "audio/x-raw, format=F32LE, rate=44100, channels=2, "
                                           "layout=interleaved");
    std::vector<GstBuffer*> buffers = PushWhole(harness, bytes, bytes.size());
    size_t sample = 0;
    // Differences are counted and asserted once at the end, so a wrong format gives one failure
    // and not one for each sample.
    size_t mismatches = 0;
    for (GstBuffer* buffer : buffers) {
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        const float* samples = reinterpret_cast<const float*>(map.data);
        for (size_t i = 0; i < map.size / sizeof(float); ++i, ++sample) {
            // The range test comes first and keeps an overlong output from indexing past the
            // reference. The comparison can be exact: a 16-bit value fits a float's mantissa and
            // 32768 is a power of two, so the division loses nothing; -16384 becomes exactly -0.5.
            mismatches += sample >= reference.pcm.size() ||
                          samples[i] != static_cast<float>(reference.pcm[sample]) / 32768.0f;
        }
        gst_buffer_unmap(buffer, &map);
        gst_buffer_unref(buffer);
    }
    // Output that ends early would produce no mismatches, so the total is checked separately.
    EXPECT_EQ(sample, reference.pcm.size());
    EXPECT_EQ(mismatches, 0u);
    GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
    GstAudioInfo info;
    ASSERT_TRUE(gst_audio_info_from_caps(&info, caps));
    EXPECT_EQ(GST_AUDIO_INFO_FORMAT(&info), GST_AUDIO_FORMAT_F32LE);
    gst_caps_unref(caps);
    gst_harness_teardown(harness);
}

// A missing tag becomes "(none)", which then fails the caller's comparison with a readable value.
// The string GStreamer returns is a copy, hence the g_free.
std::string TagString(const GstTagList* tags, const char* tag) {
    gchar* value = nullptr;
    if (!gst_tag_list_get_string(tags, tag, &value)) {
        return "(none)";
    }
    std::string text = value;
    g_free(value);
    return text;
}

TEST(TrvdecDecode, TagsNameTheCodecTheFileAndTheSummary) {
    std::string path = SourcePath("examples/chorale.trv");
    std::string bytes = ReadBytes(path);
    trv_song* song = trv_song_open_memory(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(song, nullptr);
    // The first call, with no buffer, gives the length; the second fills the string. Its size is
    // passed plus one because the terminating NUL lands in the place std::string keeps for its own
    // terminator.
    std::string summary(trv_song_describe(song, nullptr, 0), '\0');
    trv_song_describe(song, summary.data(), summary.size() + 1);
    trv_song_free(song);
    // The tag is expected without the line ends that close the summary.
    while (!summary.empty() && summary.back() == '\n') {
        summary.pop_back();
    }

    Pipeline run("filesrc location=" + path);
    ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
    GstPad* pad = gst_element_get_static_pad(GST_ELEMENT(run.sink), "sink");
    // Sticky events stay on the pad after they have passed, so the tags can be read here even
    // though they arrived during preroll.
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_TAG, 0);
    gst_object_unref(pad);
    ASSERT_NE(event, nullptr);
    GstTagList* tags = nullptr;
    // The list still belongs to the event, so it must be read before the event is released and is
    // not freed by itself.
    gst_event_parse_tag(event, &tags);
    EXPECT_EQ(TagString(tags, GST_TAG_AUDIO_CODEC), "Tarvel score");
    // The title is the bare file name, without the folders of the path given to filesrc.
    EXPECT_EQ(TagString(tags, GST_TAG_TITLE), "chorale.trv");
    EXPECT_EQ(TagString(tags, GST_TAG_COMMENT), summary);
    EXPECT_FALSE(summary.empty());
    gst_event_unref(event);
}

TEST(TrvdecDecode, QueriesAnswerSeekingAndConversionsInFramesAndTime) {
    std::string path = SourcePath("examples/journey.trv");
    // The frame count is enough here, so no PCM is rendered.
    Reference reference = CompileReference(ReadBytes(path), false);
    Pipeline run("filesrc location=" + path);
    ASSERT_TRUE(run.SetState(GST_STATE_PAUSED));
    // The seekable range must cover the whole song in either unit, from 0 to the duration.
    for (GstFormat format : {GST_FORMAT_TIME, GST_FORMAT_DEFAULT}) {
        GstQuery* query = gst_query_new_seeking(format);
        ASSERT_TRUE(gst_element_query(run.decoder, query));
        gboolean seekable = FALSE;
        gint64 start = -1, end = -1;
        gst_query_parse_seeking(query, nullptr, &seekable, &start, &end);
        EXPECT_TRUE(seekable);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(static_cast<uint64_t>(end), format == GST_FORMAT_TIME
                                                  ? FrameTime(reference.frames)
                                                  : reference.frames);
        gst_query_unref(query);
    }
    struct Conversion {
        GstFormat from;
        gint64 value;
        GstFormat to;
        gint64 expected;
    };
    // Conversions round down. Frame 1 starts at 22675.7 ns and converts to 22675, yet 22675 ns is
    // still in frame 0 and 22676 ns is the first whole time in frame 1. With four bytes to a
    // frame, 3 frames are 12 bytes, and 15 bytes hold 3 whole frames with 3 bytes left over.
    const Conversion conversions[] = {
        {GST_FORMAT_DEFAULT, 44100, GST_FORMAT_TIME, static_cast<gint64>(GST_SECOND)},
        {GST_FORMAT_DEFAULT, 1, GST_FORMAT_TIME, 22675},
        {GST_FORMAT_TIME, 22675, GST_FORMAT_DEFAULT, 0},
        {GST_FORMAT_TIME, 22676, GST_FORMAT_DEFAULT, 1},
        {GST_FORMAT_DEFAULT, 3, GST_FORMAT_BYTES, 12},
        {GST_FORMAT_BYTES, 15, GST_FORMAT_DEFAULT, 3},
    };
    for (const Conversion& conversion : conversions) {
        gint64 result = -1;
        EXPECT_TRUE(gst_element_query_convert(run.decoder, conversion.from, conversion.value,
                                              conversion.to, &result));
        EXPECT_EQ(result, conversion.expected);
    }
}

} // namespace
} // namespace trv_gst_test

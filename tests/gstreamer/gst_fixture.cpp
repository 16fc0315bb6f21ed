// GStreamer set up once per test program on this build's plug-in, and the helpers of
// gst_fixture.h.
#include "gst_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace trv_gst_test {

namespace {

// The plug-in is found only in the build tree, through a registry of this build's own, which
// plug-ins built with a sanitizer can be scanned into only in this process.
class GstEnvironment : public testing::Environment {
public:
    // The three variables must be set before gst_init, which reads them while it loads the
    // registry; set afterwards, they would have no effect on where plug-ins are looked for. The
    // last argument of setenv replaces a value the caller's shell may already hold.
    void SetUp() override {
        setenv("GST_PLUGIN_PATH", TRV_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", TRV_GST_REGISTRY, 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(nullptr, nullptr);
        GstElementFactory* factory = gst_element_factory_find("trvdec");
        // A fatal failure in a global environment's set-up makes GoogleTest skip the tests, so a
        // missing plug-in gives this one message and not a failure from each pipeline.
        ASSERT_NE(factory, nullptr) << "trvdec is not found in " TRV_GST_PLUGIN_DIR;
        gst_object_unref(factory);
    }
    // GStreamer cannot be started again after gst_deinit in the same process, so this belongs to
    // the whole program and not to a suite.
    void TearDown() override { gst_deinit(); }
};

// GoogleTest takes ownership of the environment and deletes it. The variable exists so that the
// registration runs during static initialization, before main starts the tests.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new GstEnvironment);

} // namespace

std::string SourcePath(const std::string& relative) {
    return std::string(TRV_SOURCE_DIR) + "/" + relative;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

Reference CompileReference(const std::string& bytes, bool withPcm) {
    Reference reference;
    trv_song* song = trv_song_open_memory(bytes.data(), bytes.size(), &reference.error);
    if (song == nullptr) {
        return reference;
    }
    reference.compiles = true;
    reference.frames = trv_song_frames(song);
    if (withPcm) {
        // The buffer is sized for the frames the song claims, then cut to what the player
        // delivered. A player that stops short therefore leaves pcm smaller than frames *
        // TRV_CHANNELS, which a caller can compare.
        reference.pcm.resize(reference.frames * TRV_CHANNELS);
        trv_player* player = trv_player_new(song);
        size_t read = trv_player_read(player, reference.pcm.data(), reference.frames);
        reference.pcm.resize(read * TRV_CHANNELS);
        trv_player_free(player);
    }
    trv_song_free(song);
    return reference;
}

// Gives an empty vector when the score does not compile, and fewer than count frames when the song
// ends first.
std::vector<int16_t> ReferenceFrom(const std::string& bytes, uint64_t frame, uint64_t count) {
    std::vector<int16_t> pcm;
    trv_song* song = trv_song_open_memory(bytes.data(), bytes.size(), nullptr);
    if (song == nullptr) {
        return pcm;
    }
    trv_player* player = trv_player_new(song);
    trv_player_seek(player, frame);
    pcm.resize(count * TRV_CHANNELS);
    // The read is the argument of resize, so it fills the full-size buffer before the vector is
    // cut to the frames that came.
    pcm.resize(trv_player_read(player, pcm.data(), count) * TRV_CHANNELS);
    trv_player_free(player);
    trv_song_free(song);
    return pcm;
}

uint64_t TimeFrame(uint64_t ns) {
    // The scaling multiplies in a wider type, so large times do not overflow, and rounds down:
    // 22675 ns gives frame 0, 22676 ns gives frame 1.
    return gst_util_uint64_scale(ns, TRV_SAMPLE_RATE, GST_SECOND);
}

uint64_t FrameTime(uint64_t frame) {
    // This rounds down too, so it is not the inverse of TimeFrame: frame 1 starts at 22675.7 ns
    // and gives 22675, which TimeFrame puts in frame 0.
    return gst_util_uint64_scale(frame, GST_SECOND, TRV_SAMPLE_RATE);
}

// Both flags stay false on a timeout and also when ASYNC_DONE ended the wait, so a caller cannot
// tell these two apart from the result.
BusEnd WaitBus(GstBus* bus, double seconds, bool asyncDone) {
    BusEnd end;
    GstMessageType types = static_cast<GstMessageType>(
        GST_MESSAGE_ERROR | GST_MESSAGE_EOS | (asyncDone ? GST_MESSAGE_ASYNC_DONE : 0));
    // Messages of other types that arrive during the wait are dropped from the bus, so a later
    // call cannot find them.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(seconds * GST_SECOND), types);
    if (message == nullptr) {
        return end;
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        end.error = true;
        end.text = error->message;
        g_error_free(error);
    }
    end.eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    gst_message_unref(message);
    return end;
}

Pipeline::Pipeline(const std::string& source, const std::string& caps, int maxBuffers) {
    // With sync=false the sink hands samples over without waiting for the clock. A max-buffers of
    // 0 means no limit; a small number makes the full sink block the decoder until the test pulls,
    // which holds it near the start of the song.
    std::string description = source + " ! trvdec name=dec ! " +
                              (caps.empty() ? "" : caps + " ! ") +
                              "appsink name=out sync=false max-buffers=" +
                              std::to_string(maxBuffers);
    GError* error = nullptr;
    pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
    }
    // These three calls return references that this object owns; the destructor gives them back.
    decoder = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
    sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "out"));
    bus = gst_element_get_bus(pipeline);
}

Pipeline::~Pipeline() {
    // Going to NULL stops the streaming threads and must come before the last reference is
    // dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(decoder);
    gst_object_unref(pipeline);
}

bool Pipeline::SetState(GstState state) {
    if (gst_element_set_state(pipeline, state) == GST_STATE_CHANGE_FAILURE) {
        return false;
    }
    // A change that is still under way after 20 seconds returns ASYNC and so counts as failed.
    return gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND) ==
           GST_STATE_CHANGE_SUCCESS;
}

void TakeSample(GstSample* sample, Decoded* decoded) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    uint64_t offset = GST_BUFFER_OFFSET(buffer);
    uint64_t frames = gst_buffer_get_size(buffer) / (TRV_CHANNELS * sizeof(int16_t));
    // No PCM and no fault so far marks the first sample, whose offset becomes the base for the
    // contiguity check below.
    if (decoded->pcm.empty() && decoded->stampFault.empty()) {
        decoded->firstFrame = offset;
        decoded->firstDiscont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        gst_segment_copy_into(gst_sample_get_segment(sample), &decoded->segment);
    }
    // The next offset follows from the PCM already gathered: with firstFrame 4000 and 8192 stereo
    // samples, it is 4000 + 4096 = 8096.
    uint64_t expected = decoded->firstFrame + decoded->pcm.size() / TRV_CHANNELS;
    std::ostringstream fault;
    if (offset != expected) {
        fault << "offset " << offset << ", expected " << expected;
    } else if (GST_BUFFER_OFFSET_END(buffer) != offset + frames) {
        fault << "offset_end " << GST_BUFFER_OFFSET_END(buffer) << " for " << frames << " frames";
    } else if (GST_BUFFER_PTS(buffer) != FrameTime(offset)) {
        fault << "pts " << GST_BUFFER_PTS(buffer) << " at frame " << offset;
    } else if (GST_BUFFER_DURATION(buffer) != FrameTime(offset + frames) - FrameTime(offset)) {
        // Durations are differences of rounded times, so that a buffer's PTS plus duration meets
        // the next PTS exactly. Frame 1 alone lasts 45351 - 22675 = 22676 ns.
        fault << "duration " << GST_BUFFER_DURATION(buffer) << " at frame " << offset;
    }
    // The earliest fault is kept, since later ones may just follow from it.
    if (decoded->stampFault.empty() && !fault.str().empty()) {
        decoded->stampFault = fault.str();
    }
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const int16_t* samples = reinterpret_cast<const int16_t*>(map.data);
    decoded->pcm.insert(decoded->pcm.end(), samples, samples + frames * TRV_CHANNELS);
    gst_buffer_unmap(buffer, &map);
}

Decoded DrainToEos(GstAppSink* sink, double seconds) {
    Decoded decoded;
    while (GstSample* sample = gst_app_sink_try_pull_sample(
               sink, static_cast<GstClockTime>(seconds * GST_SECOND))) {
        TakeSample(sample, &decoded);
        gst_sample_unref(sample);
    }
    // The pull returns null both at EOS and on a timeout; this tells them apart, unless a stamp
    // fault is already recorded.
    if (!gst_app_sink_is_eos(sink) && decoded.stampFault.empty()) {
        decoded.stampFault = "no EOS";
    }
    return decoded;
}

} // namespace trv_gst_test

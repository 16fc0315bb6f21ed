// What the trvdec suites share: GStreamer set up on the plug-in of this build, the PCM that
// libtrv itself gives a score (the reference every decoded byte is held against), and a
// pipeline from a file through trvdec into an appsink that the test drains.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <trv/trv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trv_gst_test {

// The bytes of a file of the source tree, by its path from the tree's root.
std::string SourcePath(const std::string& relative);
std::string ReadBytes(const std::string& path);

// A score compiled by libtrv: its frames and all its PCM, or the error it stops at.
struct Reference {
    bool compiles = false;
    uint64_t frames = 0;
    std::vector<int16_t> pcm; // empty unless asked for
    trv_diagnostic error = {};
};
Reference CompileReference(const std::string& bytes, bool withPcm);
// The frames libtrv's player reads from frame on, at most count.
std::vector<int16_t> ReferenceFrom(const std::string& bytes, uint64_t frame, uint64_t count);

// The frame of a time and the time of a frame, as the element must count them.
uint64_t TimeFrame(uint64_t ns);
uint64_t FrameTime(uint64_t frame);

// What a bus said last: an error's text, or that the stream ended.
struct BusEnd {
    bool eos = false;
    bool error = false;
    std::string text;
};
// Waits up to seconds for an error, EOS, or (with asyncDone) the end of a state change.
BusEnd WaitBus(GstBus* bus, double seconds, bool asyncDone = false);

// filesrc location=PATH ! trvdec name=dec ! [CAPS !] appsink name=out sync=false
struct Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* decoder = nullptr;
    GstAppSink* sink = nullptr;
    GstBus* bus = nullptr;
    explicit Pipeline(const std::string& source, const std::string& caps = "",
                      int maxBuffers = 0);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    // Sets the state and waits for it; false if it failed or an error came.
    bool SetState(GstState state);
};

// A decoded stretch: the frames, checked to carry exact stamps as they came.
struct Decoded {
    uint64_t firstFrame = 0;
    std::vector<int16_t> pcm;
    bool firstDiscont = false;
    GstSegment segment = {};   // of the first sample
    std::string stampFault;    // empty when every buffer's stamps were exact and contiguous
};
// Appends a sample's buffer to decoded, checking its stamps; the first sets the segment.
void TakeSample(GstSample* sample, Decoded* decoded);
// Pulls samples to EOS (or a fault) from the sink; seconds bounds the wait for each.
Decoded DrainToEos(GstAppSink* sink, double seconds = 20.0);

} // namespace trv_gst_test

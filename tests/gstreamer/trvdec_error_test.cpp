// trvdec on scores that do not compile and on bad input: an error on the bus that says where
// and why in the words of `trvplay check`, with the file's name when upstream knows it; never a
// hang or a silent EOS. Fuzzed bytes end in that error or in a clean EOS after exactly the
// frames libtrv counts; an empty file, one too large to be a score, and a pipe end the same way.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "common/failing_scores.h"
#include "common/temporary_scores.h"
#include "gst_fixture.h"

namespace trv_gst_test {
namespace {

// FILE:LINE:COLUMN: MESSAGE, or FILE: MESSAGE for a fault of the whole score.
std::string ExpectedError(const std::string& file, const trv_diagnostic& error) {
    std::string place = file.empty() ? "" : file + ":";
    if (error.line != 0) {
        place += std::to_string(error.line) + ":" + std::to_string(error.column) + ":";
    }
    return (place.empty() ? "" : place + " ") + error.message;
}

TEST(TrvdecError, AScoreThatDoesNotCompilePostsItsPlaceAndMessage) {
    for (const trv::FailingScore& score : trv::failingScores) {
        SCOPED_TRACE(score.name);
        std::string bytes(score.text);
        Reference reference = CompileReference(bytes, false);
        // Guards the table itself: a score that compiles would leave no diagnostic to compare
        // with.
        ASSERT_FALSE(reference.compiles);
        std::string path = trv::WriteTemporaryScore(bytes);
        Pipeline run("filesrc location=" + path);
        // The state is set directly, not through SetState, because the change is not expected to
        // succeed; the outcome is read from the bus.
        gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
        BusEnd end = WaitBus(run.bus, 20);
        EXPECT_TRUE(end.error);
        EXPECT_EQ(end.text, ExpectedError(path, reference.error));
    }
}

// The harness pushes without saying where the bytes come from.
BusEnd PushAndWait(const std::string& bytes, uint64_t* frames) {
    GstHarness* harness = gst_harness_new("trvdec");
    // An element outside a pipeline has no bus, so it is given one here to catch the error message
    // it posts.
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    gst_harness_set_src_caps_str(harness, "audio/x-tarvel");
    // The results of both pushes are left unchecked, since a score may fail at this point; the
    // error on the bus is what counts.
    gst_harness_push(harness, gst_buffer_new_memdup(bytes.data(), bytes.size()));
    gst_harness_push_event(harness, gst_event_new_eos());
    BusEnd end;
    *frames = 0;
    // The deadline turns a hang into a result with neither flag set, which the callers'
    // expectations then report.
    gint64 deadline = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
    // The two endings arrive by different routes, EOS as an event on the harness pad and an error
    // as a message on the bus, so each turn looks at both.
    while (!end.eos && !end.error && g_get_monotonic_time() < deadline) {
        while (GstBuffer* buffer = gst_harness_try_pull(harness)) {
            *frames += gst_buffer_get_size(buffer) / (TRV_CHANNELS * sizeof(int16_t));
            gst_buffer_unref(buffer);
        }
        while (GstEvent* event = gst_harness_try_pull_event(harness)) {
            end.eos = end.eos || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
            gst_event_unref(event);
        }
        // The wait of one millisecond also keeps this loop from spinning. An EOS on the bus is
        // ignored, as the event above is the one that counts.
        BusEnd posted = WaitBus(bus, 0.001);
        end.error = posted.error;
        end.text = posted.text;
    }
    // Buffers can arrive after the inner loop has emptied the queue but before EOS is seen. They
    // precede EOS in the stream, so this last pass completes the count.
    while (GstBuffer* buffer = gst_harness_try_pull(harness)) {
        *frames += gst_buffer_get_size(buffer) / (TRV_CHANNELS * sizeof(int16_t));
        gst_buffer_unref(buffer);
    }
    gst_element_set_bus(harness->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(harness);
    return end;
}

TEST(TrvdecError, WithoutAFileNameTheErrorStillSaysLineColumnAndMessage) {
    std::string bytes = "Q0 1 2\nQ3 ] 4\n";
    Reference reference = CompileReference(bytes, false);
    ASSERT_FALSE(reference.compiles);
    uint64_t frames = 0;
    BusEnd end = PushAndWait(bytes, &frames);
    EXPECT_TRUE(end.error);
    // The empty file name makes the expected text begin with the line and column.
    EXPECT_EQ(end.text, ExpectedError("", reference.error));
    EXPECT_EQ(frames, 0u);
}

TEST(TrvdecError, ADownstreamThatTakesNeitherFormatGetsANegotiationError) {
    std::string bytes = ReadBytes(SourcePath("examples/melody.trv"));
    GstHarness* harness = gst_harness_new("trvdec");
    // S32LE is neither of the two formats the decoder is tested with, so negotiation has no common
    // choice.
    gst_harness_set_sink_caps_str(harness, "audio/x-raw, format=S32LE, rate=44100, channels=2");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    gst_harness_set_src_caps_str(harness, "audio/x-tarvel");
    gst_harness_push(harness, gst_buffer_new_memdup(bytes.data(), bytes.size()));
    gst_harness_push_event(harness, gst_event_new_eos());
    BusEnd end = WaitBus(bus, 20);
    EXPECT_TRUE(end.error);
    // The error must come before a buffer gets through; its wording is not checked here.
    EXPECT_EQ(gst_harness_buffers_received(harness), 0u);
    gst_element_set_bus(harness->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(harness);
}

TEST(TrvdecError, FuzzedScoresEndInTheirErrorOrACleanEosAfterTheirFrames) {
    std::string seed = ReadBytes(SourcePath("examples/groove.trv"));
    // The fixed seed and the standard's definition of mt19937 give the same sequence in each run,
    // so a failing round can be repeated.
    std::mt19937 random(2126);
    const char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ()/*@_$+-<>=:.#%&\"',; \n\t\x80";
    int errors = 0;
    for (int round = 0; round < 40; ++round) {
        std::string bytes = seed;
        // One to six edits. Each removes at most 8 bytes, 48 in total, so the seed must be longer
        // than that for the modulo below to have a non-empty string.
        int edits = 1 + static_cast<int>(random() % 6);
        for (int edit = 0; edit < edits; ++edit) {
            size_t at = random() % bytes.size();
            switch (random() % 3) {
            // Taking one off sizeof leaves out the literal's closing NUL; the default case can
            // still write that byte.
            case 0: bytes[at] = symbols[random() % (sizeof symbols - 1)]; break;
            // Near the end, erase removes just what is left.
            case 1: bytes.erase(at, 1 + random() % 8); break;
            default: bytes[at] = static_cast<char>(random() % 256); break;
            }
        }
        // The edited score itself is the trace, so a failure shows the input that caused it.
        SCOPED_TRACE(bytes);
        Reference reference = CompileReference(bytes, false);
        uint64_t frames = 0;
        BusEnd end = PushAndWait(bytes, &frames);
        // libtrv decides which ending is right: its verdict on the same bytes selects the
        // expectations.
        if (reference.compiles) {
            EXPECT_TRUE(end.eos);
            EXPECT_FALSE(end.error) << end.text;
            EXPECT_EQ(frames, reference.frames);
        } else {
            ++errors;
            EXPECT_TRUE(end.error);
            EXPECT_EQ(end.text, ExpectedError("", reference.error));
            EXPECT_EQ(frames, 0u);
        }
    }
    EXPECT_GT(errors, 0); // the edits must reach the error path too
}

TEST(TrvdecError, AFileTooLargeToBeAScoreIsRefusedWithoutReadingIt) {
    std::string path = trv::TemporaryScoreFolder() + "/huge.trv";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // One byte over 2 GiB. Extending with ftruncate gives the file its size without writing
    // contents.
    ASSERT_EQ(ftruncate(fd, (off_t{2} << 30) + 1), 0); // sparse: no disk, no time
    close(fd);
    Pipeline run("filesrc location=" + path);
    gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
    BusEnd end = WaitBus(run.bus, 20);
    EXPECT_TRUE(end.error);
    // A fragment is matched, which leaves the limit and the rest of the wording free to change.
    EXPECT_NE(end.text.find("larger than"), std::string::npos) << end.text;
    unlink(path.c_str());
}

TEST(TrvdecError, APipeThatCannotSeekPlaysTheWholeScore) {
    std::string bytes = ReadBytes(SourcePath("examples/melody.trv"));
    Reference reference = CompileReference(bytes, true);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Nothing reads the pipe yet, so the score must fit in the pipe's buffer or this write would
    // block.
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the write end closed, the reader meets end of file after the last byte; left open, the
    // stream would not end.
    close(ends[1]);
    // The caps filter states the type of the bytes, which fdsrc does not know.
    Pipeline run("fdsrc fd=" + std::to_string(ends[0]) + " ! audio/x-tarvel");
    ASSERT_TRUE(run.SetState(GST_STATE_PLAYING));
    Decoded decoded = DrainToEos(run.sink);
    EXPECT_EQ(decoded.stampFault, "");
    EXPECT_TRUE(decoded.pcm == reference.pcm);
    close(ends[0]);
}

} // namespace
} // namespace trv_gst_test

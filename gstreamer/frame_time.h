/* Frames and nanoseconds of the decoder's fixed 44,100 Hz output, each way rounded down: frame
 * f starts at f x 10^9 / 44,100 ns, and time t is in frame t x 44,100 / 10^9. */
#pragma once

#include <gst/gst.h>
#include <trv/trv.h>

/* The time frame starts at: frame x 10^9 / 44,100, rounded down. */
static inline GstClockTime trv_frame_time(guint64 frame) {
    return gst_util_uint64_scale(frame, GST_SECOND, TRV_SAMPLE_RATE);
}

/* The frame playing at time: time x 44,100 / 10^9, rounded down. */
static inline guint64 trv_time_frame(GstClockTime time) {
    return gst_util_uint64_scale(time, TRV_SAMPLE_RATE, GST_SECOND);
}

/* The frames that start before time: the end of a stretch that stops at time. */
static inline guint64 trv_frames_before(GstClockTime time) {
    return gst_util_uint64_scale_ceil(time, TRV_SAMPLE_RATE, GST_SECOND);
}

/* The earliest time that falls in frame, so that trv_time_frame gives frame back. */
static inline GstClockTime trv_frame_earliest_time(guint64 frame) {
    return gst_util_uint64_scale_ceil(frame, GST_SECOND, TRV_SAMPLE_RATE);
}

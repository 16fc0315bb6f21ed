/* Seeking and the src pad's queries: the song is in memory, so any frame is reached at once,
 * in TIME or in frames (DEFAULT); durations, positions and conversions are exact in both. */
#include "frame_time.h"
#include "trvdec_private.h"

// Needs the song loaded and self->frames set. Only the segment and position are written under the
// object lock, because queries read them from other threads. The fields after the unlock are not
// part of what queries read.
void gst_trv_dec_reset_segment(GstTrvDec* self) {
    GST_OBJECT_LOCK(self);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->segment.duration = trv_frame_time(self->frames);
    self->position = 0;
    GST_OBJECT_UNLOCK(self);
    self->end_frame = trv_song_frames(self->song);
    self->need_segment = TRUE;
    self->discont = TRUE;
    self->finished = FALSE;
    // No seek has led to this segment, so there is no number to pass on.
    self->seqnum = GST_SEQNUM_INVALID;
}

/* A seek in frames as one in time that lands on the same frames: a start at the earliest time
 * in its frame, a stop at the start of its frame. A place counted from the end becomes one
 * counted from the start, in whole frames, so that rounding cannot move it. */
static void gst_trv_dec_seek_in_time(guint64 frames, GstFormat format, GstSeekType* type,
                                     gint64* value, gboolean is_stop) {
    // TIME values pass through untouched, as does a SET of -1, which means no limit. An END of -1
    // is not exempt: it is a real place, one frame before the end.
    if (format != GST_FORMAT_DEFAULT || *type == GST_SEEK_TYPE_NONE ||
        (*type == GST_SEEK_TYPE_SET && *value == -1)) {
        return;
    }
    gint64 frame = *value;
    if (*type == GST_SEEK_TYPE_END) {
        // In a song of 1000 frames, END -100 becomes SET 900.
        frame += static_cast<gint64>(frames);
        *type = GST_SEEK_TYPE_SET;
    }
    // A place before the song counts as its start: END -1500 in 1000 frames gives -500, then 0.
    guint64 whole = static_cast<guint64>(MAX(frame, 0));
    *value = static_cast<gint64>(is_stop ? trv_frame_time(whole) : trv_frame_earliest_time(whole));
}

// Turns a seek into the segment, the player's place and the end frame. The flushing path calls it
// with the stream lock held, which keeps the task from decoding while the player moves.
gboolean gst_trv_dec_apply_seek(GstTrvDec* self, GstEvent* seek) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(seek, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    guint64 frames = trv_song_frames(self->song);
    gst_trv_dec_seek_in_time(frames, format, &start_type, &start, FALSE);
    gst_trv_dec_seek_in_time(frames, format, &stop_type, &stop, TRUE);
    GST_OBJECT_LOCK(self);
    // The seek is tried on a copy, so a refused one leaves the current segment, position and
    // player as they were.
    GstSegment segment = self->segment;
    gboolean update = FALSE;
    if (!gst_segment_do_seek(&segment, rate, GST_FORMAT_TIME, flags, start_type, start,
                             stop_type, stop, &update)) {
        GST_OBJECT_UNLOCK(self);
        GST_WARNING_OBJECT(self, "cannot seek to %" GST_PTR_FORMAT, seek);
        return FALSE;
    }
    // When the seek leaves the start alone, decoding goes on from here and the player is not
    // moved.
    guint64 frame = self->position;
    if (start_type != GST_SEEK_TYPE_NONE) {
        // The start is rounded down to the frame that holds it, and the segment is moved to that
        // frame's time so that it begins exactly at the first sample. A start past the end lands
        // on the end itself, with nothing left to play.
        frame = MIN(trv_time_frame(segment.start), frames);
        segment.start = segment.time = segment.position = trv_frame_time(frame);
        self->position = frame;
    }
    self->segment = segment;
    GST_OBJECT_UNLOCK(self);
    if (start_type != GST_SEEK_TYPE_NONE) {
        trv_player_seek(self->player, frame);
        self->discont = TRUE;
    }
    // end_frame is exclusive: a stop at frame 500 makes 499 the last one played. Without a stop,
    // or with one past the end, the song's length is the limit.
    self->end_frame =
        GST_CLOCK_TIME_IS_VALID(segment.stop) ? MIN(trv_frames_before(segment.stop), frames)
                                               : frames;
    self->need_segment = TRUE;
    self->finished = FALSE;
    self->seqnum = gst_event_get_seqnum(seek);
    GST_DEBUG_OBJECT(self, "segment %" GST_SEGMENT_FORMAT ", frames %" G_GUINT64_FORMAT
                     " to %" G_GUINT64_FORMAT, &segment, frame, self->end_frame);
    // An application that asks for a segment seek waits for this message. It is posted after the
    // unlock because posting takes the object lock itself.
    if (flags & GST_SEEK_FLAG_SEGMENT) {
        GstMessage* message =
            gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME, segment.start);
        gst_message_set_seqnum(message, self->seqnum);
        gst_element_post_message(GST_ELEMENT(self), message);
    }
    return TRUE;
}

/* A flushing seek: downstream drops what it holds, the task stops where it is, and it starts
 * again from the new segment. Before the score is in, the seek waits for it. */
static gboolean gst_trv_dec_flushing_seek(GstTrvDec* self, GstEvent* seek) {
    guint32 seqnum = gst_event_get_seqnum(seek);
    GstEvent* flush = gst_event_new_flush_start();
    gst_event_set_seqnum(flush, seqnum);
    // This must come before the stream lock is taken: the task holds that lock while it pushes,
    // and a push blocked downstream returns only once the flush has started.
    gst_pad_push_event(self->srcpad, flush);
    gst_pad_pause_task(self->srcpad);

    // Pausing does not interrupt a round already under way; taking the lock waits for it to end.
    GST_PAD_STREAM_LOCK(self->srcpad);
    // TRUE restarts the running time at zero, as the segment does after a flushing seek.
    flush = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush, seqnum);
    gst_pad_push_event(self->srcpad, flush);
    gboolean done = TRUE;
    GST_OBJECT_LOCK(self);
    // An older seek still waiting is dropped, or the task would apply it after this one and undo
    // it.
    gst_clear_event(&self->pending_seek);
    if (self->song == NULL) {
        // The caller drops its own reference on return, so the waiting seek needs one. The result
        // is then TRUE before its place has been checked.
        self->pending_seek = gst_event_ref(seek);
    }
    GST_OBJECT_UNLOCK(self);
    if (self->song != NULL) {
        done = gst_trv_dec_apply_seek(self, seek);
    }
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    // The task was paused above, so it is started again even when the seek was refused.
    gst_trv_dec_start_streaming(self);
    return done;
}

/* A seek without a flush: the task takes it up before its next buffer, so that a seek while
 * downstream holds a buffer (a paused sink) never waits for it. */
static gboolean gst_trv_dec_queue_seek(GstTrvDec* self, GstEvent* seek) {
    // There is one slot: of two seeks that arrive before the next buffer, only the later is
    // applied. TRUE means queued, not that the place was accepted.
    GST_OBJECT_LOCK(self);
    gst_clear_event(&self->pending_seek);
    self->pending_seek = gst_event_ref(seek);
    GST_OBJECT_UNLOCK(self);
    gst_trv_dec_start_streaming(self);
    return TRUE;
}

static gboolean gst_trv_dec_handle_seek(GstTrvDec* self, GstEvent* seek) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    gst_event_parse_seek(seek, &rate, &format, &flags, NULL, NULL, NULL, NULL);
    GST_OBJECT_LOCK(self);
    gboolean failed = self->failed;
    GST_OBJECT_UNLOCK(self);
    // Applying a seek counts on a rate of 1.0: it sets stream time equal to the start and plays
    // forward from there.
    if (rate != 1.0 || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) || failed) {
        GST_DEBUG_OBJECT(self, "refusing %" GST_PTR_FORMAT, seek);
        return FALSE;
    }
    return (flags & GST_SEEK_FLAG_FLUSH) ? gst_trv_dec_flushing_seek(self, seek)
                                         : gst_trv_dec_queue_seek(self, seek);
}

gboolean gst_trv_dec_src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) {
        return gst_pad_event_default(pad, parent, event);
    }
    gboolean done = gst_trv_dec_handle_seek(GST_TRV_DEC(parent), event);
    // The default handler takes over the event it is given, but a seek ends here and must be
    // released.
    gst_event_unref(event);
    return done;
}

/* value in one of TIME, DEFAULT (frames) and BYTES into another, through whole frames. */
static gboolean gst_trv_dec_convert(guint bytes_per_frame, GstFormat from, gint64 value,
                                    GstFormat to, gint64* result) {
    // -1 stands for unknown and stays so in every format. Equal formats return the value
    // unrounded, even those the switches below refuse.
    if (value == -1 || from == to) {
        *result = value;
        return TRUE;
    }
    guint64 frames;
    switch (from) {
    case GST_FORMAT_TIME: frames = trv_time_frame(value); break;
    case GST_FORMAT_DEFAULT: frames = value; break;
    // A part of a frame is dropped: at 4 bytes a frame, byte 10 lies in frame 2.
    case GST_FORMAT_BYTES: frames = value / bytes_per_frame; break;
    default: return FALSE;
    }
    switch (to) {
    case GST_FORMAT_TIME: *result = trv_frame_time(frames); return TRUE;
    case GST_FORMAT_DEFAULT: *result = frames; return TRUE;
    case GST_FORMAT_BYTES: *result = frames * bytes_per_frame; return TRUE;
    default: return FALSE;
    }
}

/* Duration and position: only once the score has compiled. */
static gboolean gst_trv_dec_query_frames(GstTrvDec* self, GstQuery* query) {
    GstFormat format;
    gboolean duration = GST_QUERY_TYPE(query) == GST_QUERY_DURATION;
    if (duration) {
        gst_query_parse_duration(query, &format, NULL);
    } else {
        gst_query_parse_position(query, &format, NULL);
    }
    GST_OBJECT_LOCK(self);
    guint64 frames = duration ? self->frames : self->position;
    // A count of zero means no length is known yet; position is refused then too, rather than
    // reported as 0.
    gboolean known = self->frames != 0;
    guint bytes_per_frame = self->bytes_per_frame;
    GST_OBJECT_UNLOCK(self);
    gint64 value;
    if (!known || !gst_trv_dec_convert(bytes_per_frame, GST_FORMAT_DEFAULT, frames, format, &value)) {
        return FALSE;
    }
    if (duration) {
        gst_query_set_duration(query, format, value);
    } else {
        gst_query_set_position(query, format, value);
    }
    return TRUE;
}

// Uses the same tests of format and failure as the seek handler, so the two must change together.
// The query succeeds even when the answer is that seeking is impossible.
static gboolean gst_trv_dec_query_seeking(GstTrvDec* self, GstQuery* query) {
    GstFormat format;
    gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
    GST_OBJECT_LOCK(self);
    guint64 frames = self->frames;
    gboolean failed = self->failed;
    GST_OBJECT_UNLOCK(self);
    if ((format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) || failed) {
        gst_query_set_seeking(query, format, FALSE, -1, -1);
        return TRUE;
    }
    // Before the length is known, seeking is still offered, with an open end, since an early seek
    // is kept until the song is there.
    gint64 end = -1;
    if (frames != 0) {
        end = format == GST_FORMAT_TIME ? trv_frame_time(frames) : frames;
    }
    gst_query_set_seeking(query, format, TRUE, 0, end);
    return TRUE;
}

static gboolean gst_trv_dec_query_segment(GstTrvDec* self, GstQuery* query) {
    GST_OBJECT_LOCK(self);
    // This points into the shared segment rather than copying it, so the lock is held until the
    // answer is set.
    GstSegment* segment = &self->segment;
    gint64 start = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, segment->start);
    gint64 stop = GST_CLOCK_TIME_IS_VALID(segment->stop)
                      ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, segment->stop)
                      : segment->duration;
    gst_query_set_segment(query, segment->rate, GST_FORMAT_TIME, start, stop);
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

gboolean gst_trv_dec_src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstTrvDec* self = GST_TRV_DEC(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION:
    case GST_QUERY_POSITION: return gst_trv_dec_query_frames(self, query);
    case GST_QUERY_SEEKING: return gst_trv_dec_query_seeking(self, query);
    case GST_QUERY_SEGMENT: return gst_trv_dec_query_segment(self, query);
    case GST_QUERY_CONVERT: {
        GstFormat from, to;
        gint64 value, result;
        gst_query_parse_convert(query, &from, &value, &to, NULL);
        // Copied under the lock, so the conversion itself runs without it.
        GST_OBJECT_LOCK(self);
        guint bytes_per_frame = self->bytes_per_frame;
        GST_OBJECT_UNLOCK(self);
        if (!gst_trv_dec_convert(bytes_per_frame, from, value, to, &result)) {
            return FALSE;
        }
        gst_query_set_convert(query, from, value, to, result);
        return TRUE;
    }
    default: return gst_pad_query_default(pad, parent, query);
    }
}

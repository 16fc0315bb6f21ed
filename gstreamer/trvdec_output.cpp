/* The decoder's streaming task on its src pad: compiles the score once it is in, then pushes
 * the song's PCM from the player, each buffer stamped with its exact frames and times, and
 * ends the segment after exactly its last frame. */
#include "frame_time.h"
#include "trvdec_private.h"

/* About a tenth of a second: few enough buffers that pushing them costs little beside the
 * synthesis. */
static const guint64 frames_per_buffer = 4096;

// Does nothing before the end of the input or after a failure. Starting a task that already runs
// changes nothing, and a paused one resumes.
void gst_trv_dec_start_streaming(GstTrvDec* self) {
    GST_OBJECT_LOCK(self);
    gboolean ready = self->input_complete && !self->failed;
    GST_OBJECT_UNLOCK(self);
    if (ready) {
        gst_pad_start_task(self->srcpad, gst_trv_dec_loop, self, NULL);
    }
}

// Activation starts no task, since there is nothing to play until the whole score is in.
// Deactivation waits for the task to leave its loop, so the song can be freed afterwards.
gboolean gst_trv_dec_src_activate_mode(GstPad* pad, GstObject*, GstPadMode mode,
                                       gboolean active) {
    if (mode != GST_PAD_MODE_PUSH) {
        return FALSE;
    }
    return active || gst_pad_stop_task(pad);
}

/* The output format downstream prefers among those of the template. */
static gboolean gst_trv_dec_negotiate(GstTrvDec* self) {
    GstCaps* template_caps = gst_pad_get_pad_template_caps(self->srcpad);
    // Without a peer this returns the template's caps, so an unlinked pad still negotiates and the
    // missing link shows up as the result of the push.
    GstCaps* caps = gst_pad_peer_query_caps(self->srcpad, template_caps);
    gst_caps_unref(template_caps);
    if (gst_caps_is_empty(caps)) {
        gst_caps_unref(caps);
        return FALSE;
    }
    caps = gst_caps_fixate(caps);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps)) {
        gst_caps_unref(caps);
        return FALSE;
    }
    GST_DEBUG_OBJECT(self, "output caps %" GST_PTR_FORMAT, caps);
    // The pair changes under one lock, so a reader holding it never sees one format with the
    // other's frame size: 4 bytes for S16LE, 8 for F32LE.
    GST_OBJECT_LOCK(self);
    self->format = GST_AUDIO_INFO_FORMAT(&info);
    self->bytes_per_frame = GST_AUDIO_INFO_BPF(&info);
    GST_OBJECT_UNLOCK(self);
    return gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
}

// The sticky event kept on the pad records that a stream start has gone out, so repeated calls
// send only one.
static void gst_trv_dec_ensure_stream_start(GstTrvDec* self) {
    GstEvent* start = gst_pad_get_sticky_event(self->srcpad, GST_EVENT_STREAM_START, 0);
    if (start != NULL) {
        gst_event_unref(start);
        return;
    }
    gchar* id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), NULL);
    start = gst_event_new_stream_start(id);
    gst_event_set_group_id(start, gst_util_group_id_next());
    g_free(id);
    gst_pad_push_event(self->srcpad, start);
}

/* The events that go before the samples: stream start, caps, segment and tags. */
static GstFlowReturn gst_trv_dec_prepare_output(GstTrvDec* self) {
    gst_trv_dec_ensure_stream_start(self);
    // Checking the reconfigure flag also clears it, so a failed negotiation sets it again;
    // otherwise the next attempt could skip negotiating.
    if (gst_pad_check_reconfigure(self->srcpad) || !gst_pad_has_current_caps(self->srcpad)) {
        if (!gst_trv_dec_negotiate(self)) {
            gst_pad_mark_reconfigure(self->srcpad);
            // A flush also makes negotiation fail, but it must not be reported as an error; the
            // pause stays silent for FLUSHING.
            return GST_PAD_IS_FLUSHING(self->srcpad) ? GST_FLOW_FLUSHING
                                                     : GST_FLOW_NOT_NEGOTIATED;
        }
    }
    if (self->need_segment) {
        // The lock covers only the copy of the segment. The push happens outside it, because
        // downstream may answer with a query that needs the same lock.
        GST_OBJECT_LOCK(self);
        GstEvent* segment = gst_event_new_segment(&self->segment);
        GST_OBJECT_UNLOCK(self);
        if (self->seqnum != GST_SEQNUM_INVALID) {
            gst_event_set_seqnum(segment, self->seqnum);
        }
        self->need_segment = FALSE;
        gst_pad_push_event(self->srcpad, segment);
    }
    if (self->tags != NULL) {
        gst_pad_push_event(self->srcpad, gst_event_new_tag(self->tags));
        // The event took ownership of the list; clearing the pointer keeps unload from freeing it
        // again and the tags from being sent twice.
        self->tags = NULL;
    }
    return GST_FLOW_OK;
}

static void gst_trv_dec_push_eos(GstTrvDec* self) {
    // A score that fails to load gets here before any output was prepared, and EOS may not precede
    // the stream start.
    gst_trv_dec_ensure_stream_start(self);
    GstEvent* eos = gst_event_new_eos();
    if (self->seqnum != GST_SEQNUM_INVALID) {
        gst_event_set_seqnum(eos, self->seqnum);
    }
    gst_pad_push_event(self->srcpad, eos);
}

/* The segment is over: EOS, or segment-done for a segment seek. */
static void gst_trv_dec_finish_segment(GstTrvDec* self) {
    self->finished = TRUE;
    GST_OBJECT_LOCK(self);
    gboolean segment_seek = (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0;
    // An open-ended segment has no stop, so the song's duration is reported instead.
    gint64 stop = GST_CLOCK_TIME_IS_VALID(self->segment.stop) ? self->segment.stop
                                                            : self->segment.duration;
    GST_OBJECT_UNLOCK(self);
    if (!segment_seek) {
        gst_trv_dec_push_eos(self);
        return;
    }
    // A segment seek gets no EOS, so playback can go on with another segment. The message tells
    // the application and the event tells downstream, both with the seek's sequence number.
    GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, stop);
    GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
    if (self->seqnum != GST_SEQNUM_INVALID) {
        gst_message_set_seqnum(message, self->seqnum);
        gst_event_set_seqnum(event, self->seqnum);
    }
    gst_element_post_message(GST_ELEMENT(self), message);
    gst_pad_push_event(self->srcpad, event);
}

/* The next frames of the segment, at most a buffer's worth; GST_FLOW_EOS after its last. */
static GstFlowReturn gst_trv_dec_push_frames(GstTrvDec* self) {
    guint64 position = self->position;
    if (position >= self->end_frame) {
        return GST_FLOW_EOS;
    }
    // With end_frame at 10,000 and a start at 0, the buffers hold 4,096, 4,096 and 1,808 frames,
    // and the call after them returns EOS.
    guint64 count = MIN(frames_per_buffer, self->end_frame - position);
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, count * self->bytes_per_frame, NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    size_t got = self->format == GST_AUDIO_FORMAT_F32LE
                     ? trv_player_read_float(self->player, reinterpret_cast<float*>(map.data), count)
                     : trv_player_read(self->player, reinterpret_cast<int16_t*>(map.data), count);
    gst_buffer_unmap(buffer, &map);
    // A player with nothing left ends the segment even short of end_frame; a short read only
    // shrinks the buffer.
    if (got == 0) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    gst_buffer_set_size(buffer, got * self->bytes_per_frame);
    GST_BUFFER_PTS(buffer) = trv_frame_time(position);
    // Taken as the difference of two rounded starts, so each buffer ends exactly where the next
    // begins and rounding never adds up: the first 4,096 frames last 92,879,818 ns, the next 4,096
    // last 92,879,819 ns.
    GST_BUFFER_DURATION(buffer) = trv_frame_time(position + got) - trv_frame_time(position);
    GST_BUFFER_OFFSET(buffer) = position;
    GST_BUFFER_OFFSET_END(buffer) = position + got;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    // Advanced before the push because the player has already moved on; the two stay in step even
    // when the push is refused.
    GST_OBJECT_LOCK(self);
    self->position = position + got;
    self->segment.position = trv_frame_time(position + got);
    GST_OBJECT_UNLOCK(self);
    return gst_pad_push(self->srcpad, buffer);
}

/* Stops the task on what ended the push: the segment's end, a flush, or an error. */
static void gst_trv_dec_pause(GstTrvDec* self, GstFlowReturn result) {
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(result));
    // Pausing comes before the closing events, so that a restart of the task made in response to
    // them is not undone. The current pass still runs to its end.
    gst_pad_pause_task(self->srcpad);
    if (result == GST_FLOW_EOS) {
        gst_trv_dec_finish_segment(self);
    } else if (result == GST_FLOW_NOT_LINKED || result < GST_FLOW_EOS) {
        GST_OBJECT_LOCK(self);
        // A failed load has already posted its own, more exact error, so no general one follows
        // it.
        gboolean posted = self->failed;
        GST_OBJECT_UNLOCK(self);
        if (!posted) {
            GST_ELEMENT_FLOW_ERROR(self, result);
        }
        self->finished = TRUE;
        gst_trv_dec_push_eos(self);
    }
}

void gst_trv_dec_loop(gpointer data) {
    GstTrvDec* self = GST_TRV_DEC(data);
    // The first pass compiles the score here on the task's thread, not in the sink pad's event
    // handler.
    if (self->song == NULL && !gst_trv_dec_load(self)) {
        gst_trv_dec_pause(self, GST_FLOW_ERROR);
        return;
    }
    GST_OBJECT_LOCK(self);
    // Emptying the slot under the lock hands the task the reference, and a seek that arrives later
    // finds the slot free. It is applied only now because it needs a loaded song.
    GstEvent* seek = self->pending_seek;
    self->pending_seek = NULL;
    GST_OBJECT_UNLOCK(self);
    if (seek != NULL) {
        gst_trv_dec_apply_seek(self, seek);
        gst_event_unref(seek);
    }
    // A task woken after its segment ended, with no new one to play, goes back to sleep instead of
    // sending a second EOS.
    if (self->finished) {
        gst_pad_pause_task(self->srcpad);
        return;
    }
    // Runs on every pass because downstream may ask for new caps in mid-stream; when nothing is
    // due it sends nothing.
    GstFlowReturn result = gst_trv_dec_prepare_output(self);
    if (result == GST_FLOW_OK) {
        result = gst_trv_dec_push_frames(self);
    }
    if (result != GST_FLOW_OK) {
        gst_trv_dec_pause(self, result);
    }
}

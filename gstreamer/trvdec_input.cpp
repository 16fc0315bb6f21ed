/* The decoder's sink pad: a score is compiled whole, so the pad takes in the entire file, in
 * one pull when upstream can be pulled from, otherwise by collecting buffers until the end of
 * the stream. */
#include "trvdec_private.h"

#include <cstring>

/* The largest score text libtrv compiles; a larger input is refused before it is read. */
static const guint64 max_score_bytes = G_GUINT64_CONSTANT(2) << 30;
/* What a pull asks for when upstream does not say how long the file is. */
static const guint pull_chunk_bytes = 64 * 1024;

gboolean gst_trv_dec_sink_activate(GstPad* pad, GstObject*) {
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = gst_pad_peer_query(pad, query) &&
                    gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                             GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean gst_trv_dec_sink_activate_mode(GstPad*, GstObject* parent, GstPadMode mode,
                                        gboolean active) {
    GstTrvDec* self = GST_TRV_DEC(parent);
    if (mode == GST_PAD_MODE_PULL && active) {
        self->pull_mode = TRUE;
        gst_trv_dec_start_streaming(self);
    }
    /* Deactivation finds the task already stopped: the src pad goes down first. */
    return TRUE;
}

static void gst_trv_dec_post_too_large(GstTrvDec* self) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE,
                      ("the score is larger than %" G_GUINT64_FORMAT " bytes", max_score_bytes),
                      (NULL));
}

GstFlowReturn gst_trv_dec_chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstTrvDec* self = GST_TRV_DEC(parent);
    GST_OBJECT_LOCK(self);
    gst_adapter_push(self->adapter, buffer);
    gsize size = gst_adapter_available(self->adapter);
    GST_OBJECT_UNLOCK(self);
    if (size > max_score_bytes) {
        gst_trv_dec_post_too_large(self);
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

/* Upstream's events describe the score's bytes, not the PCM: none goes on downstream. */
gboolean gst_trv_dec_sink_event(GstPad*, GstObject* parent, GstEvent* event) {
    GstTrvDec* self = GST_TRV_DEC(parent);
    GstEventType type = GST_EVENT_TYPE(event);
    gst_event_unref(event);
    if (type == GST_EVENT_EOS) {
        GST_OBJECT_LOCK(self);
        self->input_complete = TRUE;
        GST_OBJECT_UNLOCK(self);
        gst_trv_dec_start_streaming(self);
    } else if (type == GST_EVENT_FLUSH_STOP) {
        /* Upstream starts the bytes over. */
        GST_OBJECT_LOCK(self);
        if (!self->input_complete) {
            gst_adapter_clear(self->adapter);
        }
        GST_OBJECT_UNLOCK(self);
    }
    return TRUE;
}

/* Pulls the whole file into the adapter: in one piece when upstream knows its size. */
static GstFlowReturn gst_trv_dec_pull_all(GstTrvDec* self) {
    gint64 size = -1;
    if (!gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size)) {
        size = -1;
    }
    if (size > 0 && static_cast<guint64>(size) > max_score_bytes) {
        gst_trv_dec_post_too_large(self);
        return GST_FLOW_ERROR;
    }
    /* A pull that a flush cut short starts over. */
    GST_OBJECT_LOCK(self);
    gst_adapter_clear(self->adapter);
    GST_OBJECT_UNLOCK(self);
    guint64 offset = 0;
    while (size < 0 || offset < static_cast<guint64>(size)) {
        guint length = size < 0 ? pull_chunk_bytes
                                : static_cast<guint>(MIN(static_cast<guint64>(size) - offset,
                                                         G_MAXUINT));
        GstBuffer* buffer = NULL;
        GstFlowReturn result = gst_pad_pull_range(self->sinkpad, offset, length, &buffer);
        if (result == GST_FLOW_EOS) {
            break;
        }
        if (result != GST_FLOW_OK) {
            return result;
        }
        gsize got = gst_buffer_get_size(buffer);
        GST_OBJECT_LOCK(self);
        gst_adapter_push(self->adapter, buffer);
        GST_OBJECT_UNLOCK(self);
        if (got == 0) {
            break;
        }
        offset += got;
        if (offset > max_score_bytes) {
            gst_trv_dec_post_too_large(self);
            return GST_FLOW_ERROR;
        }
    }
    return GST_FLOW_OK;
}

/* The score's bytes, all of them: pulled now, or collected by the chain function. */
GstFlowReturn gst_trv_dec_take_input(GstTrvDec* self, GstBuffer** bytes) {
    if (self->pull_mode) {
        GstFlowReturn result = gst_trv_dec_pull_all(self);
        if (result != GST_FLOW_OK) {
            return result;
        }
    }
    GST_OBJECT_LOCK(self);
    gsize size = gst_adapter_available(self->adapter);
    *bytes = size == 0 ? gst_buffer_new() : gst_adapter_take_buffer(self->adapter, size);
    GST_OBJECT_UNLOCK(self);
    return GST_FLOW_OK;
}

/* Where upstream reads from, as a local file name or the location part of another URI; NULL
 * when there is none that names a file (a pipe, say). */
gchar* gst_trv_dec_query_location(GstTrvDec* self) {
    GstQuery* query = gst_query_new_uri();
    gchar* location = NULL;
    gchar* uri = NULL;
    if (gst_pad_peer_query(self->sinkpad, query)) {
        gst_query_parse_uri(query, &uri);
    }
    gst_query_unref(query);
    if (uri != NULL && gst_uri_has_protocol(uri, "file")) {
        location = g_filename_from_uri(uri, NULL, NULL);
    } else if (uri != NULL) {
        location = gst_uri_get_location(uri);
        if (location != NULL && strchr(location, '/') == NULL) {
            g_clear_pointer(&location, g_free);
        }
    }
    g_free(uri);
    return location;
}

/* The decoder's sink pad: a score is compiled whole, so the pad collects the entire file until
 * the end of the stream. It is pushed to rather than pulled from even where upstream could be
 * pulled from: inside decodebin the data then starts only once decodebin has linked the
 * decoder's output, and a task that pulled would race it. */
#include "trvdec_private.h"

#include <cstring>

/* The largest score text libtrv compiles; a larger input is refused, before its bytes come
 * where upstream tells its size. */
static const guint64 max_score_bytes = G_GUINT64_CONSTANT(2) << 30;

static void gst_trv_dec_post_too_large(GstTrvDec* self) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE,
                      ("the score is larger than %" G_GUINT64_FORMAT " bytes", max_score_bytes),
                      (NULL));
}

/* Whether upstream says its file is too large to be a score. */
static gboolean gst_trv_dec_upstream_too_large(GstTrvDec* self) {
    gint64 size = -1;
    return gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) && size > 0 &&
           static_cast<guint64>(size) > max_score_bytes;
}

GstFlowReturn gst_trv_dec_chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstTrvDec* self = GST_TRV_DEC(parent);
    GST_OBJECT_LOCK(self);
    gboolean first = gst_adapter_available(self->adapter) == 0;
    gst_adapter_push(self->adapter, buffer);
    gsize size = gst_adapter_available(self->adapter);
    GST_OBJECT_UNLOCK(self);
    if ((first && gst_trv_dec_upstream_too_large(self)) || size > max_score_bytes) {
        GST_OBJECT_LOCK(self);
        self->failed = TRUE;
        gst_adapter_clear(self->adapter);
        GST_OBJECT_UNLOCK(self);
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

GstBuffer* gst_trv_dec_take_input(GstTrvDec* self) {
    GST_OBJECT_LOCK(self);
    gsize size = gst_adapter_available(self->adapter);
    GstBuffer* bytes = size == 0 ? gst_buffer_new() : gst_adapter_take_buffer(self->adapter, size);
    GST_OBJECT_UNLOCK(self);
    return bytes;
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

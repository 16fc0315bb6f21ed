/* Compiling the score the sink pad took in: the song and its player, the tags that describe
 * it, or the error that tells the score's writer where and why it does not compile. */
#include "frame_time.h"
#include "trvdec_private.h"

static const char codec_name[] = "Tarvel score";

/* FILE:LINE:COLUMN: MESSAGE, as `trvplay check` names the place; without the file when upstream
 * does not say, and without line and column for a fault of the whole score. */
static void gst_trv_dec_post_compile_error(GstTrvDec* self, const trv_diagnostic* error) {
    GString* text = g_string_new(NULL);
    if (self->location != NULL) {
        g_string_append_printf(text, "%s:", self->location);
    }
    if (error->line != 0) {
        g_string_append_printf(text, "%u:%u:", error->line, error->column);
    }
    if (text->len != 0) {
        g_string_append_c(text, ' ');
    }
    g_string_append(text, error->message);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", text->str),
                      ("the score does not compile: error %d at byte %" G_GUINT64_FORMAT,
                       error->code, error->offset));
    g_string_free(text, TRUE);
}

/* The codec, the title the plug-in gives the file (its name) and the score's summary. */
static GstTagList* gst_trv_dec_make_tags(GstTrvDec* self) {
    GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, codec_name, NULL);
    if (self->location != NULL) {
        size_t length = trv_title_from_path(self->location, NULL, 0);
        gchar* title = static_cast<gchar*>(g_malloc(length + 1));
        trv_title_from_path(self->location, title, length + 1);
        if (length != 0) {
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
        }
        g_free(title);
    }
    size_t length = trv_song_describe(self->song, NULL, 0);
    gchar* summary = static_cast<gchar*>(g_malloc(length + 1));
    trv_song_describe(self->song, summary, length + 1);
    g_strchomp(summary);
    if (summary[0] != '\0') {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_COMMENT, summary, NULL);
    }
    g_free(summary);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION,
                     trv_frame_time(trv_song_frames(self->song)), NULL);
    return tags;
}

static gboolean gst_trv_dec_compile(GstTrvDec* self, GstBuffer* bytes) {
    GstMapInfo map;
    if (!gst_buffer_map(bytes, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("cannot read the score's bytes"), (NULL));
        return FALSE;
    }
    trv_diagnostic error = {};
    self->song = trv_song_open_memory(map.data, map.size, &error);
    gst_buffer_unmap(bytes, &map);
    if (self->song == NULL) {
        gst_trv_dec_post_compile_error(self, &error);
        return FALSE;
    }
    self->player = trv_player_new(self->song);
    if (self->player == NULL) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("out of memory for the score's player"),
                          (NULL));
        return FALSE;
    }
    return TRUE;
}

gboolean gst_trv_dec_load(GstTrvDec* self) {
    GstBuffer* bytes = gst_trv_dec_take_input(self);
    g_free(self->location);
    self->location = gst_trv_dec_query_location(self);
    gboolean compiled = gst_trv_dec_compile(self, bytes);
    gst_buffer_unref(bytes);
    if (!compiled) {
        gst_trv_dec_unload(self);
        GST_OBJECT_LOCK(self);
        self->failed = TRUE;
        GST_OBJECT_UNLOCK(self);
        return FALSE;
    }
    GST_INFO_OBJECT(self, "%" G_GUINT64_FORMAT " frames", trv_song_frames(self->song));
    self->tags = gst_trv_dec_make_tags(self);
    GST_OBJECT_LOCK(self);
    self->frames = trv_song_frames(self->song);
    GST_OBJECT_UNLOCK(self);
    gst_trv_dec_reset_segment(self);
    return TRUE;
}

void gst_trv_dec_unload(GstTrvDec* self) {
    g_clear_pointer(&self->player, trv_player_free);
    g_clear_pointer(&self->song, trv_song_free);
    g_clear_pointer(&self->location, g_free);
    g_clear_pointer(&self->tags, gst_tag_list_unref);
    GST_OBJECT_LOCK(self);
    self->frames = 0;
    GST_OBJECT_UNLOCK(self);
}

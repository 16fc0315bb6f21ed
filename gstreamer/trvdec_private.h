/* The decoder's record and the functions its files share: the element (trvdec.cpp), taking
 * the score in (trvdec_input.cpp), compiling it (trvdec_score.cpp), the streaming task
 * (trvdec_output.cpp) and seeking and queries (trvdec_seek.cpp). */
#pragma once

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <gst/gst.h>
#include <trv/trv.h>

#include "trvdec.h"

GST_DEBUG_CATEGORY_EXTERN(trv_dec_debug);
#define GST_CAT_DEFAULT trv_dec_debug

struct _GstTrvDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    /* The score's bytes so far and whether the end of the stream came (object lock). */
    GstAdapter* adapter;
    gboolean input_complete;

    /* The compiled score and its position: the streaming task's, under the src pad's stream
     * lock. */
    trv_song* song;
    trv_player* player;
    gchar* location; /* where upstream read the score from, or NULL */
    GstAudioFormat format;
    guint bytes_per_frame;
    guint64 end_frame; /* where this segment stops */
    gboolean need_segment;
    GstTagList* tags; /* for the task to send, once */
    gboolean discont;
    gboolean finished; /* EOS or segment-done sent for this segment */
    guint32 seqnum;    /* of the seek that made the segment, carried by what follows it */

    /* Read by queries on any thread: under the object lock. */
    GstSegment segment;
    guint64 frames;    /* the song's length; 0 until it compiled */
    guint64 position;  /* the next frame to push */
    GstEvent* pending_seek; /* a non-flushing seek, for the task to carry out */
    gboolean failed;   /* the score did not compile: nothing will stream */
};

/* trvdec_input.cpp */
GstFlowReturn gst_trv_dec_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer);
gboolean gst_trv_dec_sink_event(GstPad* pad, GstObject* parent, GstEvent* event);
/* The whole score's bytes, taken from what the sink pad collected. */
GstBuffer* gst_trv_dec_take_input(GstTrvDec* self);
/* Upstream's file name, or the location of its URI where that names a file; or NULL. */
gchar* gst_trv_dec_query_location(GstTrvDec* self);

/* trvdec_score.cpp */
/* Compiles the whole score once it is in (stream lock held); FALSE after posting the error. */
gboolean gst_trv_dec_load(GstTrvDec* self);
void gst_trv_dec_unload(GstTrvDec* self);

/* trvdec_output.cpp */
void gst_trv_dec_loop(gpointer data);
/* Starts the task once the whole score is in. */
void gst_trv_dec_start_streaming(GstTrvDec* self);
gboolean gst_trv_dec_src_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode,
                                       gboolean active);

/* trvdec_seek.cpp */
gboolean gst_trv_dec_src_event(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean gst_trv_dec_src_query(GstPad* pad, GstObject* parent, GstQuery* query);
/* Puts the segment and the position where seek says (stream lock held, song loaded). */
gboolean gst_trv_dec_apply_seek(GstTrvDec* self, GstEvent* seek);
/* Starts a segment over the whole song at frame 0 (stream lock held, song loaded). */
void gst_trv_dec_reset_segment(GstTrvDec* self);

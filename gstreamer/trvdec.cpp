/* The trvdec element itself: its pads and their templates, its metadata and its states. */
#include "trvdec_private.h"

// Defines the trvdec element type and governs the life of one instance: instance init builds both
// pads and attaches the handlers that collect the score and stream the PCM. The state change wraps
// the parent's handling in a reset, so each run starts with an empty adapter, no song and a fresh
// segment. Finalize then has only the adapter left to release.
GST_DEBUG_CATEGORY(trv_dec_debug);

G_DEFINE_TYPE(GstTrvDec, gst_trv_dec, GST_TYPE_ELEMENT)
GST_ELEMENT_REGISTER_DEFINE(trvdec, "trvdec", GST_RANK_PRIMARY, GST_TYPE_TRV_DEC)

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-tarvel"));

/* S16LE first: the samples as the engine writes them; F32LE when downstream prefers it. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, "
                    "rate = (int) 44100, channels = (int) 2, layout = (string) interleaved"));

// The song, player, location and tags are freed by the reset on the way down to READY, and the
// pads belong to the element once added.
static void gst_trv_dec_finalize(GObject* object) {
    GstTrvDec* self = GST_TRV_DEC(object);
    g_object_unref(self->adapter);
    G_OBJECT_CLASS(gst_trv_dec_parent_class)->finalize(object);
}

/* Everything a stream leaves behind, so that the next one starts afresh. */
static void gst_trv_dec_reset(GstTrvDec* self) {
    // Unloading takes the object lock itself, and that lock is not recursive, so this call has to
    // stay outside the locked stretch below.
    gst_trv_dec_unload(self);
    GST_OBJECT_LOCK(self);
    gst_adapter_clear(self->adapter);
    self->input_complete = FALSE;
    self->failed = FALSE;
    gst_clear_event(&self->pending_seek);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->position = 0;
    GST_OBJECT_UNLOCK(self);
}

static GstStateChangeReturn gst_trv_dec_change_state(GstElement* element, GstStateChange transition) {
    GstTrvDec* self = GST_TRV_DEC(element);
    // On the way up the reset comes first, because the parent's handler activates the pads and
    // bytes may arrive from then on.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        gst_trv_dec_reset(self);
    }
    GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_trv_dec_parent_class)->change_state(element, transition);
    // On the way down it comes last: the parent has by then deactivated the pads, which stops the
    // streaming task, so nothing still reads the song or the player being freed.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        gst_trv_dec_reset(self);
    }
    return result;
}

static void gst_trv_dec_class_init(GstTrvDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->finalize = gst_trv_dec_finalize;
    element_class->change_state = GST_DEBUG_FUNCPTR(gst_trv_dec_change_state);
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "Tarvel score decoder", "Codec/Decoder/Audio",
        "Plays Tarvel scores (.trv) as 44,100 Hz stereo PCM through libtrv", "in_trv developers");
    GST_DEBUG_CATEGORY_INIT(trv_dec_debug, "trvdec", 0, "Tarvel score decoder");
}

// GObject hands the instance over zeroed, so the fields not set here start as NULL, 0 or FALSE.
static void gst_trv_dec_init(GstTrvDec* self) {
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, GST_DEBUG_FUNCPTR(gst_trv_dec_chain));
    gst_pad_set_event_function(self->sinkpad, GST_DEBUG_FUNCPTR(gst_trv_dec_sink_event));
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_activatemode_function(self->srcpad,
                                      GST_DEBUG_FUNCPTR(gst_trv_dec_src_activate_mode));
    gst_pad_set_event_function(self->srcpad, GST_DEBUG_FUNCPTR(gst_trv_dec_src_event));
    gst_pad_set_query_function(self->srcpad, GST_DEBUG_FUNCPTR(gst_trv_dec_src_query));
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->adapter = gst_adapter_new();
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    // Placeholders until negotiation stores what downstream chose; a stereo S16LE frame takes 4
    // bytes.
    self->format = GST_AUDIO_FORMAT_S16LE;
    self->bytes_per_frame = TRV_CHANNELS * sizeof(int16_t);
}

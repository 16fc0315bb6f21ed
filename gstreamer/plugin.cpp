/* The GStreamer plug-in "trv": the trvdec element and the audio/x-tarvel typefinder. */
#include <gst/gst.h>

#include "trvdec.h"
#include "typefind.h"

static gboolean trv_plugin_init(GstPlugin* plugin) {
    gboolean registered = GST_ELEMENT_REGISTER(trvdec, plugin);
    return trv_type_find_register(plugin) && registered;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, trv, "Tarvel scores through libtrv",
                  trv_plugin_init, TRV_GST_VERSION, GST_LICENSE_UNKNOWN, "in_trv", "in_trv")

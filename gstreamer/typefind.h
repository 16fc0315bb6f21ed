/* The typefinder that tells Tarvel scores (audio/x-tarvel) from other text. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

gboolean trv_type_find_register(GstPlugin* plugin);

G_END_DECLS

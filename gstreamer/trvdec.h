/* trvdec: the element that decodes a Tarvel score (audio/x-tarvel) into 44,100 Hz stereo PCM
 * through libtrv. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_TRV_DEC (gst_trv_dec_get_type())
G_DECLARE_FINAL_TYPE(GstTrvDec, gst_trv_dec, GST, TRV_DEC, GstElement)

GST_ELEMENT_REGISTER_DECLARE(trvdec);

G_END_DECLS

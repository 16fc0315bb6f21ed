/* The typefinder of audio/x-tarvel. Any text could be a score, so a file is claimed only when
 * it reads as one: text without control bytes, with bytes over 0x7F only in comments, that
 * writes a duration letter and whose head compiles into music without an error. Prose and
 * code fail to compile within their first lines, lists of numbers or note names have no
 * duration. Text/plain's own finder grows to 95 for 32 KB of text, so a head this convincing
 * outbids it. */
#include "typefind.h"

#include <trv/trv.h>

#include <cstring>

/* The most of a file that is compiled to judge it, and the least that is looked at. */
static const guint head_bytes = 16 * 1024;
static const guint least_head_bytes = 2;
/* A head of this much score text that compiles is no accident. */
static const gsize convincing_bytes = 1024;

static GstStaticCaps tarvel_caps = GST_STATIC_CAPS("audio/x-tarvel");

/* Score text: printable ASCII, tabs and line breaks, and bytes over 0x7F (UTF-8 or a Windows
 * code page) only after a '/' on the same line, in a comment. */
static gboolean trv_type_find_text_plausible(const guint8* data, gsize size) {
    gboolean in_comment = FALSE;
    for (gsize i = 0; i < size; ++i) {
        guint8 byte = data[i];
        if (byte == '\n' || byte == '\r') {
            in_comment = FALSE;
        } else if (byte >= 0x80) {
            if (!in_comment) {
                return FALSE;
            }
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return FALSE;
        } else if (byte == '/') {
            in_comment = TRUE;
        }
    }
    return TRUE;
}

/* Whether a duration letter (W H Q I S T X) stands outside the comments: a score sets how
 * long its notes last. */
static gboolean trv_type_find_has_duration(const guint8* data, gsize size) {
    gboolean in_comment = FALSE;
    for (gsize i = 0; i < size; ++i) {
        guint8 byte = data[i];
        if (byte == '\n' || byte == '\r') {
            in_comment = FALSE;
        } else if (byte == '/') {
            in_comment = TRUE;
        } else if (!in_comment && strchr("WHQISTXwhqistx", byte) != NULL) {
            return TRUE;
        }
    }
    return FALSE;
}

/* The error compiling the head found, if any. */
struct TrvHeadVerdict {
    gboolean error;
    int error_code;
    guint64 error_offset;
};

static void trv_type_find_note(void* user, const trv_diagnostic* diagnostic) {
    TrvHeadVerdict* verdict = static_cast<TrvHeadVerdict*>(user);
    if (diagnostic->severity == TRV_SEVERITY_ERROR) {
        verdict->error = TRUE;
        verdict->error_code = diagnostic->code;
        verdict->error_offset = diagnostic->offset;
    }
}

/* The longest head that can be peeked: the whole file when it is short and its length known.
 * Without a length (a stream being pushed) the longest that has come, found by halving. */
static const guint8* trv_type_find_peek_head(GstTypeFind* find, gsize* size, gboolean* whole) {
    guint64 length = gst_type_find_get_length(find);
    guint fits = length != 0 && length < head_bytes ? static_cast<guint>(length) : head_bytes;
    const guint8* data = gst_type_find_peek(find, 0, fits);
    if (data == NULL) {
        guint fails = fits;
        fits = 0;
        while (fails - fits > 1) {
            guint middle = fits + (fails - fits) / 2;
            (gst_type_find_peek(find, 0, middle) != NULL ? fits : fails) = middle;
        }
        if (fits < least_head_bytes) {
            return NULL;
        }
        data = gst_type_find_peek(find, 0, fits);
    }
    *size = fits;
    *whole = fits == length;
    return data;
}

static void trv_type_find(GstTypeFind* find, gpointer) {
    gsize size = 0;
    gboolean whole = FALSE;
    const guint8* data = trv_type_find_peek_head(find, &size, &whole);
    if (data == NULL || !trv_type_find_text_plausible(data, size) ||
        !trv_type_find_has_duration(data, size)) {
        return;
    }
    /* A head cut from a longer file ends after its last line break, and an error where its text
     * runs out may be the cut's: an argument may go on in the next line. A head of one line is
     * judged as it stands: with no length known, it may be all there is. */
    gsize text = size;
    while (!whole && text > 0 && data[text - 1] != '\n' && data[text - 1] != '\r') {
        --text;
    }
    if (text == 0) {
        text = size;
        whole = TRUE;
    }
    gsize content_end = text;
    while (content_end > 0 && (data[content_end - 1] == '\n' || data[content_end - 1] == '\r')) {
        --content_end;
    }
    TrvHeadVerdict verdict = {};
    trv_check_memory(data, text, trv_type_find_note, &verdict);
    gboolean cut_short = verdict.error && !whole && verdict.error_code != TRV_ERROR_NO_MUSIC &&
                         verdict.error_offset >= content_end;
    if (verdict.error && !cut_short) {
        return;
    }
    gst_type_find_suggest(find,
                          text >= convincing_bytes ? GST_TYPE_FIND_NEARLY_CERTAIN
                                                   : GST_TYPE_FIND_LIKELY,
                          gst_static_caps_get(&tarvel_caps));
}

gboolean trv_type_find_register(GstPlugin* plugin) {
    return gst_type_find_register(plugin, "audio/x-tarvel", GST_RANK_SECONDARY, trv_type_find,
                                  "trv", gst_static_caps_get(&tarvel_caps), NULL, NULL);
}

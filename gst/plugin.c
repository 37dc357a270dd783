/* The plugin "quorvel": the encoder, the decoder and the parser of the
 * coded format, its RTP payloader and depayloader, and a type finder for
 * .qvl files, all over the exported interface of libquorvel. */
#include <gst/gst.h>

#include "gst/quorvel_dec.h"
#include "gst/quorvel_enc.h"
#include "gst/quorvel_parse.h"
#include "gst/rtp_quorvel_depay.h"
#include "gst/rtp_quorvel_pay.h"
#include "quorvel.h"

/* The coded stream has no header and no marker, and every bit pattern is a
 * frame: its content says only that a whole file is whole frames. That
 * weakest hint is given for a file of at least two frames whose length
 * divides by 38. A file named .qvl is found by its extension whatever its
 * length, through a second type finder with no function, the kind that
 * typefinding asks when no content matched. */
static void quorvel_type_find(GstTypeFind* find, gpointer user_data) {
  (void)user_data;
  const guint64 length = gst_type_find_get_length(find);
  if (length >= 2 * QV_FRAME_BYTES && length % QV_FRAME_BYTES == 0 &&
      gst_type_find_peek(find, 0, 2 * QV_FRAME_BYTES) != NULL) {
    gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MINIMUM, "audio/x-quorvel");
  }
}

static gboolean plugin_init(GstPlugin* plugin) {
  gboolean registered = FALSE;
  registered |= GST_ELEMENT_REGISTER(quorvelenc, plugin);
  registered |= GST_ELEMENT_REGISTER(quorveldec, plugin);
  registered |= GST_ELEMENT_REGISTER(quorvelparse, plugin);
  registered |= GST_ELEMENT_REGISTER(rtpquorvelpay, plugin);
  registered |= GST_ELEMENT_REGISTER(rtpquorveldepay, plugin);
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-quorvel");
  registered |= gst_type_find_register(plugin, "audio/x-quorvel", GST_RANK_MARGINAL,
                                       quorvel_type_find, "qvl", caps, NULL, NULL);
  registered |= gst_type_find_register(plugin, "audio/x-quorvel-by-extension", GST_RANK_MARGINAL,
                                       NULL, "qvl", caps, NULL, NULL);
  gst_caps_unref(caps);
  return registered;
}

/* The descriptor that GStreamer's macro writes leaves its reserved fields
 * to zero-initialization. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quorvel,
                  "Quorvel 15.2 kbit/s low-delay CELP speech codec", plugin_init,
                  QUORVEL_GST_VERSION, "BSD", "Quorvel", "Unknown package origin")
#pragma GCC diagnostic pop

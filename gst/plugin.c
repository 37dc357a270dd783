/* The plugin "quorvel": the encoder, the decoder and the parser of the
 * coded format, all over the exported interface of libquorvel. */
#include <gst/gst.h>

#include "gst/quorvel_dec.h"
#include "gst/quorvel_enc.h"
#include "gst/quorvel_parse.h"

static gboolean plugin_init(GstPlugin* plugin) {
  gboolean registered = FALSE;
  registered |= GST_ELEMENT_REGISTER(quorvelenc, plugin);
  registered |= GST_ELEMENT_REGISTER(quorveldec, plugin);
  registered |= GST_ELEMENT_REGISTER(quorvelparse, plugin);
  return registered;
}

/* The descriptor that GStreamer's macro writes leaves its reserved fields
 * to zero-initialization. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quorvel,
                  "Quorvel 15.2 kbit/s low-delay CELP speech codec", plugin_init,
                  QUORVEL_GST_VERSION, "Proprietary", "Quorvel", "Unknown package origin")
#pragma GCC diagnostic pop

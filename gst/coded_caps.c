/*
 * Builds the codec's stream tags as a new list that the caller must unref.
 */
#include "gst/coded_caps.h"

GstTagList* quorvel_stream_tags(void) {
  /* The bitrate is 38 * 8 * 8000 / 160 = 15200, cast because variadic arguments are not converted. */
  return gst_tag_list_new(GST_TAG_AUDIO_CODEC, "Quorvel 15.2 kbit/s low-delay CELP", GST_TAG_CODEC,
                          "Quorvel", GST_TAG_BITRATE, (guint)QUORVEL_BITRATE,
                          GST_TAG_NOMINAL_BITRATE, (guint)QUORVEL_BITRATE, NULL);
}

/* The coded stream as the plugin's elements describe it: whole 38-byte
 * frames of 20 ms at 8000 Hz, one channel. */
#ifndef QUORVEL_GST_CODED_CAPS_H
#define QUORVEL_GST_CODED_CAPS_H

#include <gst/gst.h>

#include "quorvel.h"

/* Caps of whole frames, one or more per buffer. */
#define QUORVEL_FRAMED_CAPS \
  "audio/x-quorvel, rate = (int) 8000, channels = (int) 1, framed = (boolean) true"

/* Decoded audio, and the decoder's only format. */
#define QUORVEL_DECODED_RATE 8000
#define QUORVEL_DECODED_CAPS                                                                 \
  "audio/x-raw, format = (string) S16LE, layout = (string) interleaved, rate = (int) 8000, " \
  "channels = (int) 1"

/* Every frame carries 160 samples at 8000 Hz. */
#define QUORVEL_FRAME_DURATION \
  ((GstClockTime)(QV_FRAME_SAMPLES * GST_SECOND / QUORVEL_DECODED_RATE))

#endif /* QUORVEL_GST_CODED_CAPS_H */

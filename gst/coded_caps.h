/* The coded stream as the plugin's elements describe it: whole 38-byte
 * frames of 20 ms at 8000 Hz, one channel. */
#ifndef QUORVEL_GST_CODED_CAPS_H
#define QUORVEL_GST_CODED_CAPS_H

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include "quorvel.h"

/* Caps of whole frames, one or more per buffer. */
#define QUORVEL_FRAMED_CAPS \
  "audio/x-quorvel, rate = (int) 8000, channels = (int) 1, framed = (boolean) true"

/* Decoded audio, and the decoder's only format: 16-bit samples in the
 * host's byte order, as the library reads and writes them. */
#define QUORVEL_DECODED_RATE 8000
#define QUORVEL_PCM_FORMAT GST_AUDIO_NE(S16)
#define QUORVEL_DECODED_CAPS                           \
  "audio/x-raw, format = (string) " QUORVEL_PCM_FORMAT \
  ", layout = (string) interleaved, rate = (int) 8000, channels = (int) 1"

/* Every frame carries 160 samples at 8000 Hz. */
#define QUORVEL_FRAME_DURATION \
  ((GstClockTime)(QV_FRAME_SAMPLES * GST_SECOND / QUORVEL_DECODED_RATE))

/* 38 bytes every 20 ms. */
#define QUORVEL_BITRATE (QV_FRAME_BYTES * 8 * QUORVEL_DECODED_RATE / QV_FRAME_SAMPLES)

/* The tags the parser and the decoder post: the codec's name and its
 * bitrate. */
GstTagList* quorvel_stream_tags(void);

#endif /* QUORVEL_GST_CODED_CAPS_H */

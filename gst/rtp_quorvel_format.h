/* The RTP payload format of the coded stream: a dynamic payload type, an
 * 8000 Hz clock and one or more whole 38-byte frames per packet. */
#ifndef QUORVEL_GST_RTP_QUORVEL_FORMAT_H
#define QUORVEL_GST_RTP_QUORVEL_FORMAT_H

#define QUORVEL_RTP_ENCODING_NAME "QUORVEL"

#define QUORVEL_RTP_CAPS                                                     \
  "application/x-rtp, media = (string) audio, payload = (int) [ 96, 127 ], " \
  "clock-rate = (int) 8000, encoding-name = (string) " QUORVEL_RTP_ENCODING_NAME

#endif /* QUORVEL_GST_RTP_QUORVEL_FORMAT_H */

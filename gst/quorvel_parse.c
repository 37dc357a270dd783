/* quorvelparse: cuts an unframed coded stream (a file of 38-byte frames
 * back to back, with no header) into buffers of one frame each, 20 ms
 * apiece. A frame has no marker to find it by: frames start at every
 * multiple of 38 bytes from the start of the stream, so byte positions and
 * times convert exactly, and a seek lands on a frame boundary. Bytes at the
 * end that make no whole frame are dropped with a warning. */
#include "gst/quorvel_parse.h"

#include "gst/coded_caps.h"
#include "gst/element_metadata.h"
#include "quorvel.h"

GST_DEBUG_CATEGORY_STATIC(quorvel_parse_debug);
#define GST_CAT_DEFAULT quorvel_parse_debug

struct _GstQuorvelParse {
  GstBaseParse parent;
};

G_DEFINE_TYPE(GstQuorvelParse, gst_quorvel_parse, GST_TYPE_BASE_PARSE);
GST_ELEMENT_REGISTER_DEFINE(quorvelparse, "quorvelparse", GST_RANK_PRIMARY + 1,
                            GST_TYPE_QUORVEL_PARSE);

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-quorvel"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_FRAMED_CAPS));

static gboolean gst_quorvel_parse_start(GstBaseParse* parse) {
  gst_base_parse_set_min_frame_size(parse, QV_FRAME_BYTES);
  gst_base_parse_set_frame_rate(parse, QUORVEL_DECODED_RATE, QV_FRAME_SAMPLES, 0, 0);
  gst_base_parse_set_average_bitrate(parse,
                                     QV_FRAME_BYTES * 8 * QUORVEL_DECODED_RATE / QV_FRAME_SAMPLES);
  return TRUE;
}

static GstFlowReturn gst_quorvel_parse_handle_frame(GstBaseParse* parse, GstBaseParseFrame* frame,
                                                    gint* skipsize) {
  const gsize size = gst_buffer_get_size(frame->buffer);
  /* After a seek to a byte position, find the next frame boundary. */
  const guint64 misalignment = frame->offset % QV_FRAME_BYTES;
  if (frame->offset != GST_BUFFER_OFFSET_NONE && misalignment != 0) {
    *skipsize = (gint)(QV_FRAME_BYTES - misalignment);
    return GST_FLOW_OK;
  }
  if (size < QV_FRAME_BYTES) {
    /* Only the end of the stream is handed over short. */
    GST_ELEMENT_WARNING(parse, STREAM, DECODE,
                        ("%" G_GSIZE_FORMAT " trailing bytes after the last whole %u-byte frame, "
                         "not decoded",
                         size, QV_FRAME_BYTES),
                        (NULL));
    frame->flags |= GST_BASE_PARSE_FRAME_FLAG_DROP;
    return gst_base_parse_finish_frame(parse, frame, (gint)size);
  }
  GstPad* src = GST_BASE_PARSE_SRC_PAD(parse);
  if (!gst_pad_has_current_caps(src)) {
    GstCaps* caps = gst_caps_from_string(QUORVEL_FRAMED_CAPS);
    gst_pad_set_caps(src, caps);
    gst_caps_unref(caps);
    /* A file's duration is its whole frames. */
    gint64 bytes = 0;
    if (gst_pad_peer_query_duration(GST_BASE_PARSE_SINK_PAD(parse), GST_FORMAT_BYTES, &bytes) &&
        bytes > 0) {
      gst_base_parse_set_duration(
          parse, GST_FORMAT_TIME,
          (gint64)((guint64)bytes / QV_FRAME_BYTES * QUORVEL_FRAME_DURATION), 0);
    }
  }
  return gst_base_parse_finish_frame(parse, frame, QV_FRAME_BYTES);
}

/* Bytes, time and samples convert frame by frame, rounding down to a whole
 * frame. */
static gboolean gst_quorvel_parse_convert(GstBaseParse* parse, GstFormat src_format,
                                          gint64 src_value, GstFormat dest_format,
                                          gint64* dest_value) {
  (void)parse;
  if (src_format == dest_format) {
    *dest_value = src_value;
    return TRUE;
  }
  if (src_value < 0) {
    *dest_value = -1;
    return TRUE;
  }
  guint64 frames;
  switch (src_format) {
    case GST_FORMAT_BYTES:
      frames = (guint64)src_value / QV_FRAME_BYTES;
      break;
    case GST_FORMAT_TIME:
      frames = (guint64)src_value / QUORVEL_FRAME_DURATION;
      break;
    case GST_FORMAT_DEFAULT:
      frames = (guint64)src_value / QV_FRAME_SAMPLES;
      break;
    default:
      return FALSE;
  }
  switch (dest_format) {
    case GST_FORMAT_BYTES:
      *dest_value = (gint64)(frames * QV_FRAME_BYTES);
      return TRUE;
    case GST_FORMAT_TIME:
      *dest_value = (gint64)(frames * QUORVEL_FRAME_DURATION);
      return TRUE;
    case GST_FORMAT_DEFAULT:
      *dest_value = (gint64)(frames * QV_FRAME_SAMPLES);
      return TRUE;
    default:
      return FALSE;
  }
}

static void gst_quorvel_parse_class_init(GstQuorvelParseClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseParseClass* parse_class = GST_BASE_PARSE_CLASS(klass);

  quorvel_element_class_describe(
      element_class, &sink_template, &src_template, "Quorvel parser", "Codec/Parser/Audio",
      "Splits a stream of 15.2 kbit/s low-delay CELP frames into whole 38-byte frames");

  parse_class->start = GST_DEBUG_FUNCPTR(gst_quorvel_parse_start);
  parse_class->handle_frame = GST_DEBUG_FUNCPTR(gst_quorvel_parse_handle_frame);
  parse_class->convert = GST_DEBUG_FUNCPTR(gst_quorvel_parse_convert);

  GST_DEBUG_CATEGORY_INIT(quorvel_parse_debug, "quorvelparse", 0, "Quorvel parser");
}

static void gst_quorvel_parse_init(GstQuorvelParse* self) { (void)self; }

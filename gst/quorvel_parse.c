/* quorvelparse: cuts an unframed coded stream (a file of 38-byte frames
 * back to back, with no header) into buffers of one frame each, 20 ms
 * apiece. A frame has no marker to find it by: frames start at every
 * multiple of 38 bytes from the start of the stream, so byte positions and
 * times convert exactly, and a seek lands on a frame boundary.
 *
 * Where the stream is read by byte position (a file, in pull mode or with a
 * byte segment), every frame is stamped from its offset. Where it comes in
 * time (a segment in time, buffers stamped or not), a frame keeps the
 * stamp of the buffer it starts, and the others follow on 20 ms apart.
 *
 * A frame cut short by a discontinuity (a DISCONT buffer, a gap) is lost:
 * its bytes are dropped and the frames after it are stamped one frame
 * later, so the decoder conceals it. A DISCONT buffer that carries its byte
 * offset puts the framing back where that offset says. Bytes at the end of
 * the stream that make no whole frame are dropped with a warning. */
#include "gst/quorvel_parse.h"

#include "gst/coded_caps.h"
#include "gst/element_metadata.h"
#include "quorvel.h"

GST_DEBUG_CATEGORY_STATIC(quorvel_parse_debug);
#define GST_CAT_DEFAULT quorvel_parse_debug

struct _GstQuorvelParse {
  GstBaseParse parent;
  /* The base class's chain function, which ours wraps. */
  GstPadChainFunction base_chain;
  GstPadActivateModeFunction sink_activate_mode;
  /* End of stream is being drained: a short rest is trailing bytes. */
  gboolean at_eos;
  /* Upstream gives bytes by position (pull mode, or a byte segment). */
  gboolean by_position;
  /* Pulled from upstream: a short read is the end of the stream. */
  gboolean pulling;
  /* Added to the base class's offset to give a byte's stream position:
   * what discontinuities moved the framing by. */
  gint64 offset_shift;
  /* A DISCONT buffer arrived with this stream offset (or NONE), for the
   * first frame that starts in it. */
  gboolean discont_pending;
  guint64 discont_offset;
  /* In time: where the next frame is due when its buffer has no stamp. */
  GstClockTime next_pts;
  /* Tags and duration have been given. */
  gboolean announced;
  /* The stamp of the frame being finished. */
  GstClockTime frame_pts;
};

G_DEFINE_TYPE(GstQuorvelParse, gst_quorvel_parse, GST_TYPE_BASE_PARSE);
GST_ELEMENT_REGISTER_DEFINE(quorvelparse, "quorvelparse", GST_RANK_PRIMARY + 1,
                            GST_TYPE_QUORVEL_PARSE);

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-quorvel"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_FRAMED_CAPS));

static void reset_position(GstQuorvelParse* self) {
  self->at_eos = FALSE;
  self->offset_shift = 0;
  self->discont_pending = FALSE;
  self->discont_offset = GST_BUFFER_OFFSET_NONE;
  self->next_pts = GST_CLOCK_TIME_NONE;
  self->frame_pts = GST_CLOCK_TIME_NONE;
}

static gboolean gst_quorvel_parse_start(GstBaseParse* parse) {
  GstQuorvelParse* self = GST_QUORVEL_PARSE(parse);
  reset_position(self);
  self->announced = FALSE;
  gst_base_parse_set_min_frame_size(parse, QV_FRAME_BYTES);
  gst_base_parse_set_frame_rate(parse, QUORVEL_DECODED_RATE, QV_FRAME_SAMPLES, 0, 0);
  gst_base_parse_set_average_bitrate(parse, QUORVEL_BITRATE);
  return TRUE;
}

/* The caps of whole frames, which are the parser's only output. */
static void set_src_caps(GstBaseParse* parse) {
  GstPad* src = GST_BASE_PARSE_SRC_PAD(parse);
  if (gst_pad_has_current_caps(src)) return;
  GstCaps* caps = gst_caps_from_string(QUORVEL_FRAMED_CAPS);
  gst_pad_set_caps(src, caps);
  gst_caps_unref(caps);
}

/* The output caps go out with the input's, before the segment and any gap
 * that the base class forwards. */
static gboolean gst_quorvel_parse_set_sink_caps(GstBaseParse* parse, GstCaps* caps) {
  (void)caps;
  set_src_caps(parse);
  return TRUE;
}

/* Caps (when pulled, no caps came in), tags and, for a file, the
 * duration, before the first frame. */
static void announce_stream(GstQuorvelParse* self) {
  GstBaseParse* parse = GST_BASE_PARSE(self);
  set_src_caps(parse);
  if (self->announced) return;
  self->announced = TRUE;
  GstTagList* tags = quorvel_stream_tags();
  gst_base_parse_merge_tags(parse, tags, GST_TAG_MERGE_REPLACE);
  gst_tag_list_unref(tags);
  /* A file's duration is its whole frames. */
  gint64 bytes = 0;
  if (gst_pad_peer_query_duration(GST_BASE_PARSE_SINK_PAD(parse), GST_FORMAT_BYTES, &bytes) &&
      bytes > 0) {
    gst_base_parse_set_duration(parse, GST_FORMAT_TIME,
                                (gint64)((guint64)bytes / QV_FRAME_BYTES * QUORVEL_FRAME_DURATION),
                                0);
  }
}

/* Fewer bytes than a frame are handed over only while the base class
 * drains: at the end of the stream they are trailing bytes; anywhere else
 * they are a frame cut short by a discontinuity, lost. */
static GstFlowReturn drop_short_frame(GstQuorvelParse* self, GstBaseParseFrame* frame, gsize size) {
  GstBaseParse* parse = GST_BASE_PARSE(self);
  if (self->at_eos || self->pulling) {
    GST_ELEMENT_WARNING(parse, STREAM, DECODE,
                        ("%" G_GSIZE_FORMAT " trailing bytes after the last whole %u-byte frame, "
                         "not decoded",
                         size, QV_FRAME_BYTES),
                        (NULL));
  } else {
    GST_DEBUG_OBJECT(self, "a frame cut short after %" G_GSIZE_FORMAT " bytes, lost", size);
    /* What follows starts the next frame: the lost one still takes its
     * place in the timeline. */
    self->offset_shift += (gint64)(QV_FRAME_BYTES - size);
    if (GST_CLOCK_TIME_IS_VALID(self->next_pts)) self->next_pts += QUORVEL_FRAME_DURATION;
  }
  frame->flags |= GST_BASE_PARSE_FRAME_FLAG_DROP;
  return gst_base_parse_finish_frame(parse, frame, (gint)size);
}

static GstFlowReturn gst_quorvel_parse_handle_frame(GstBaseParse* parse, GstBaseParseFrame* frame,
                                                    gint* skipsize) {
  GstQuorvelParse* self = GST_QUORVEL_PARSE(parse);
  const gsize size = gst_buffer_get_size(frame->buffer);
  if (self->discont_pending && !GST_BASE_PARSE_DRAINING(parse)) {
    /* The first bytes of the DISCONT buffer: its own offset, when it has
     * one, says where the stream resumes. */
    self->discont_pending = FALSE;
    if (self->discont_offset != GST_BUFFER_OFFSET_NONE && frame->offset != GST_BUFFER_OFFSET_NONE) {
      self->offset_shift = (gint64)self->discont_offset - (gint64)frame->offset;
    }
  }
  if (size < QV_FRAME_BYTES) return drop_short_frame(self, frame, size);

  guint64 position = GST_BUFFER_OFFSET_NONE;
  if (frame->offset != GST_BUFFER_OFFSET_NONE) {
    position = (guint64)((gint64)frame->offset + self->offset_shift);
    /* After a seek or a loss of bytes, find the next frame boundary. */
    const guint64 misalignment = position % QV_FRAME_BYTES;
    if (misalignment != 0) {
      *skipsize = (gint)(QV_FRAME_BYTES - misalignment);
      return GST_FLOW_OK;
    }
  }

  const GstSegment* segment = &parse->segment;
  GstClockTime pts = GST_BUFFER_PTS(frame->buffer);
  if (self->by_position && position != GST_BUFFER_OFFSET_NONE) {
    pts = position / QV_FRAME_BYTES * QUORVEL_FRAME_DURATION;
    /* A seek may start the base class a frame early: the first frame sent
     * is the one that holds the position. */
    if (segment->format == GST_FORMAT_TIME && segment->rate > 0 &&
        GST_CLOCK_TIME_IS_VALID(segment->start) && pts + QUORVEL_FRAME_DURATION <= segment->start) {
      *skipsize = QV_FRAME_BYTES;
      return GST_FLOW_OK;
    }
  } else if (!GST_CLOCK_TIME_IS_VALID(pts)) {
    pts = GST_CLOCK_TIME_IS_VALID(self->next_pts) ? self->next_pts
          : segment->format == GST_FORMAT_TIME    ? segment->start
                                                  : GST_CLOCK_TIME_NONE;
  }
  if (GST_CLOCK_TIME_IS_VALID(pts)) self->next_pts = pts + QUORVEL_FRAME_DURATION;
  /* Pulled, the frame leaves in this buffer; pushed, in the bytes the base
   * class takes from its adapter, stamped just before they leave. */
  GST_BUFFER_PTS(frame->buffer) = pts;
  GST_BUFFER_DTS(frame->buffer) = pts;
  GST_BUFFER_DURATION(frame->buffer) = QUORVEL_FRAME_DURATION;
  self->frame_pts = pts;
  announce_stream(self);
  return gst_base_parse_finish_frame(parse, frame, QV_FRAME_BYTES);
}

/* A DISCONT buffer makes the base class drain what it holds before it;
 * its offset is kept for the first frame after the drain. */
static GstFlowReturn gst_quorvel_parse_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  GstQuorvelParse* self = GST_QUORVEL_PARSE(parent);
  if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) {
    self->discont_pending = TRUE;
    self->discont_offset = self->by_position ? GST_BUFFER_OFFSET(buffer) : GST_BUFFER_OFFSET_NONE;
  }
  return self->base_chain(pad, parent, buffer);
}

static gboolean gst_quorvel_parse_sink_event(GstBaseParse* parse, GstEvent* event) {
  GstQuorvelParse* self = GST_QUORVEL_PARSE(parse);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
      self->at_eos = TRUE;
      break;
    case GST_EVENT_FLUSH_STOP:
      reset_position(self);
      break;
    case GST_EVENT_SEGMENT: {
      const GstSegment* segment = NULL;
      gst_event_parse_segment(event, &segment);
      self->at_eos = FALSE;
      self->by_position = segment->format == GST_FORMAT_BYTES;
      self->next_pts = GST_CLOCK_TIME_NONE;
      break;
    }
    case GST_EVENT_GAP: {
      GstClockTime timestamp = GST_CLOCK_TIME_NONE;
      GstClockTime duration = GST_CLOCK_TIME_NONE;
      gst_event_parse_gap(event, &timestamp, &duration);
      if (GST_CLOCK_TIME_IS_VALID(timestamp) && GST_CLOCK_TIME_IS_VALID(duration)) {
        self->next_pts = timestamp + duration;
      }
      break;
    }
    default:
      break;
  }
  return GST_BASE_PARSE_CLASS(gst_quorvel_parse_parent_class)->sink_event(parse, event);
}

/* A seek in time that need not be accurate starts at the frame that holds
 * the position, so nothing of that frame is clipped and its stamp is its
 * own. */
static gboolean gst_quorvel_parse_src_event(GstBaseParse* parse, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    gdouble rate = 1.0;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType start_type = GST_SEEK_TYPE_NONE;
    GstSeekType stop_type = GST_SEEK_TYPE_NONE;
    gint64 start = 0;
    gint64 stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format == GST_FORMAT_TIME && !(flags & GST_SEEK_FLAG_ACCURATE) &&
        start_type == GST_SEEK_TYPE_SET && start > 0) {
      const gint64 frame_start =
          start / (gint64)QUORVEL_FRAME_DURATION * (gint64)QUORVEL_FRAME_DURATION;
      GstEvent* snapped =
          gst_event_new_seek(rate, format, flags, start_type, frame_start, stop_type, stop);
      gst_event_set_seqnum(snapped, gst_event_get_seqnum(event));
      gst_event_unref(event);
      event = snapped;
    }
  }
  return GST_BASE_PARSE_CLASS(gst_quorvel_parse_parent_class)->src_event(parse, event);
}

/* In push mode the base class sends each frame as soon as it is finished,
 * in the bytes it took from its adapter: the stamp worked out for it is
 * put on there. */
static GstFlowReturn gst_quorvel_parse_pre_push_frame(GstBaseParse* parse,
                                                      GstBaseParseFrame* frame) {
  GstQuorvelParse* self = GST_QUORVEL_PARSE(parse);
  if (self->pulling || !GST_CLOCK_TIME_IS_VALID(self->frame_pts) || parse->segment.rate < 0) {
    return GST_FLOW_OK;
  }
  frame->buffer = gst_buffer_make_writable(frame->buffer);
  GST_BUFFER_PTS(frame->buffer) = self->frame_pts;
  GST_BUFFER_DTS(frame->buffer) = self->frame_pts;
  GST_BUFFER_DURATION(frame->buffer) = QUORVEL_FRAME_DURATION;
  self->frame_pts = GST_CLOCK_TIME_NONE;
  return GST_FLOW_OK;
}

/* Pulled from upstream, the stream is read by position. */
static gboolean gst_quorvel_parse_sink_activate_mode(GstPad* pad, GstObject* parent,
                                                     GstPadMode mode, gboolean active) {
  GstQuorvelParse* self = GST_QUORVEL_PARSE(parent);
  self->pulling = active && mode == GST_PAD_MODE_PULL;
  self->by_position = self->pulling;
  return self->sink_activate_mode(pad, parent, mode, active);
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
      "Splits a stream of 15.2 kbit/s low-delay CELP frames into whole 38-byte frames, "
      "stamped from their position in the stream\n"
      "\tgst-launch-1.0 filesrc location=speech.qvl ! quorvelparse ! quorveldec ! "
      "audioconvert ! autoaudiosink");

  parse_class->start = GST_DEBUG_FUNCPTR(gst_quorvel_parse_start);
  parse_class->handle_frame = GST_DEBUG_FUNCPTR(gst_quorvel_parse_handle_frame);
  parse_class->convert = GST_DEBUG_FUNCPTR(gst_quorvel_parse_convert);
  parse_class->set_sink_caps = GST_DEBUG_FUNCPTR(gst_quorvel_parse_set_sink_caps);
  parse_class->sink_event = GST_DEBUG_FUNCPTR(gst_quorvel_parse_sink_event);
  parse_class->pre_push_frame = GST_DEBUG_FUNCPTR(gst_quorvel_parse_pre_push_frame);
  parse_class->src_event = GST_DEBUG_FUNCPTR(gst_quorvel_parse_src_event);

  GST_DEBUG_CATEGORY_INIT(quorvel_parse_debug, "quorvelparse", 0, "Quorvel parser");
}

static void gst_quorvel_parse_init(GstQuorvelParse* self) {
  reset_position(self);
  GstPad* sink = GST_BASE_PARSE_SINK_PAD(self);
  self->base_chain = GST_PAD_CHAINFUNC(sink);
  gst_pad_set_chain_function(sink, GST_DEBUG_FUNCPTR(gst_quorvel_parse_chain));
  self->sink_activate_mode = GST_PAD_ACTIVATEMODEFUNC(sink);
  gst_pad_set_activatemode_function(sink, GST_DEBUG_FUNCPTR(gst_quorvel_parse_sink_activate_mode));
}

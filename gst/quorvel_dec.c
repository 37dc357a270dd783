/* quorveldec: whole coded frames in (one or more per buffer), 16-bit mono
 * PCM at 8000 Hz out, 160 samples per frame. The decoder's filters and gain
 * predictor are rebuilt from what it has decoded, so it carries its state
 * from buffer to buffer and starts again only when the stream is flushed
 * (a seek): decoding from there then gives what decoding a stream that
 * starts there would.
 *
 * Lost frames are concealed in their place (the base class's "plc"
 * property, on by default): a gap event, a buffer stamped later than the
 * end of the one before, a first buffer stamped after the start of its
 * segment (outside live streams) and an end of stream before the end of
 * the segment stand for the frames that did not arrive.
 *
 * Every buffer is stamped by its own samples: 20 ms a frame on one timeline
 * from the first buffer after a segment, whatever rate the frames were
 * coded from. */
#include "gst/quorvel_dec.h"

#include <gst/audio/audio.h>

#include "gst/coded_caps.h"
#include "gst/element_metadata.h"
#include "quorvel.h"
#include "quorvel_extensions.h"

GST_DEBUG_CATEGORY_STATIC(quorvel_dec_debug);
#define GST_CAT_DEFAULT quorvel_dec_debug

/* At most one second of a longer loss is concealed: the output has faded
 * to silence long before, and the rest is left to the timestamps. */
#define QUORVEL_MAX_CONCEALED_FRAMES 50

struct _GstQuorvelDec {
  GstAudioDecoder parent;
  QVHandle codec;
  /* The base class's chain function, which ours wraps. */
  GstPadChainFunction base_chain;
  /* The end of the last buffer or gap received: where the next frame is
   * due. */
  GstClockTime expected_pts;
  /* A segment has arrived since the start or the last flush: before it,
   * nothing may be pushed. */
  gboolean have_segment;
  /* The segment came in bytes (whole frames read straight from a file):
   * it goes on in time, and buffers are stamped from their offset. */
  gboolean in_bytes;
  /* Where the next decoded buffer starts, or NONE to take the base class's
   * stamp (the start of the stream, and after a loss too long to
   * conceal). */
  GstClockTime output_pts;
};

G_DEFINE_TYPE(GstQuorvelDec, gst_quorvel_dec, GST_TYPE_AUDIO_DECODER);
GST_ELEMENT_REGISTER_DEFINE(quorveldec, "quorveldec", GST_RANK_PRIMARY, GST_TYPE_QUORVEL_DEC);

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_FRAMED_CAPS));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_DECODED_CAPS));

/* A fresh instance: a second QVInitDecoder on a used one would keep the
 * earlier signal in its synthesis memory and sample history. */
static gboolean start_decoder(GstQuorvelDec* self) {
  QVCloseCodec(self->codec);
  self->codec = NULL;
  QVOpenCodec2(&self->codec, 0);
  if (self->codec == NULL) {
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (NULL), ("no memory for a codec instance"));
    return FALSE;
  }
  self->expected_pts = GST_CLOCK_TIME_NONE;
  self->output_pts = GST_CLOCK_TIME_NONE;
  const QVAudioFormat format = {QUORVEL_DECODED_RATE, 16, 1};
  const int32_t result = QVInitDecoder(self->codec, &format);
  if (result != QV_OK) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, (NULL),
                      ("the codec refused a decoder (result %d)", result));
    return FALSE;
  }
  return TRUE;
}

static gboolean gst_quorvel_dec_start(GstAudioDecoder* dec) {
  /* The base class clears this with its context on every start. */
  gst_audio_decoder_set_plc_aware(dec, TRUE);
  GST_QUORVEL_DEC(dec)->have_segment = FALSE;
  return start_decoder(GST_QUORVEL_DEC(dec));
}

static gboolean gst_quorvel_dec_stop(GstAudioDecoder* dec) {
  GstQuorvelDec* self = GST_QUORVEL_DEC(dec);
  QVFreeDecoder(self->codec);
  QVCloseCodec(self->codec);
  self->codec = NULL;
  return TRUE;
}

static gboolean gst_quorvel_dec_set_format(GstAudioDecoder* dec, GstCaps* caps) {
  (void)caps;
  GstAudioInfo info;
  gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16, QUORVEL_DECODED_RATE, 1, NULL);
  GstTagList* tags = quorvel_stream_tags();
  gst_audio_decoder_merge_tags(dec, tags, GST_TAG_MERGE_REPLACE);
  gst_tag_list_unref(tags);
  /* The output caps go out at once, ahead of any segment or end of stream
   * that the base class forwards before the first frame. */
  return gst_audio_decoder_set_output_format(dec, &info) && gst_audio_decoder_negotiate(dec);
}

/* A flush (a seek) starts the adaptation again; a discontinuity alone keeps
 * it, since the frames that follow continue the same stream. */
static void gst_quorvel_dec_flush(GstAudioDecoder* dec, gboolean hard) {
  GstQuorvelDec* self = GST_QUORVEL_DEC(dec);
  if (hard) start_decoder(self);
}

/* A buffer of `frames` decoded frames, mapped for writing into `out`; NULL
 * (with the error posted) when there is none. */
static GstBuffer* allocate_pcm(GstQuorvelDec* self, gsize frames, GstMapInfo* out) {
  GstBuffer* pcm = gst_audio_decoder_allocate_output_buffer(GST_AUDIO_DECODER(self),
                                                            frames * QV_FRAME_PCM_BYTES);
  if (pcm == NULL || !gst_buffer_map(pcm, out, GST_MAP_WRITE)) {
    if (pcm != NULL) gst_buffer_unref(pcm);
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (NULL), ("no output buffer"));
    return NULL;
  }
  return pcm;
}

/* The frames of a gap, concealed one by one as the library moves its state
 * on through each. */
static GstFlowReturn conceal_gap(GstQuorvelDec* self, GstBuffer* gap) {
  GstAudioDecoder* dec = GST_AUDIO_DECODER(self);
  const GstClockTime start = GST_BUFFER_PTS(gap);
  GstClockTime duration = GST_BUFFER_DURATION(gap);
  if (GST_CLOCK_TIME_IS_VALID(start) && GST_CLOCK_TIME_IS_VALID(duration)) {
    const GstClockTime end = start + duration;
    /* What was decoded or concealed already is not concealed again: a
     * gap that overlaps it (a late or too long loss report) counts from
     * where the stream had got to. */
    if (GST_CLOCK_TIME_IS_VALID(self->expected_pts) && start < self->expected_pts) {
      duration = end > self->expected_pts ? end - self->expected_pts : 0;
    }
    if (!GST_CLOCK_TIME_IS_VALID(self->expected_pts) || end > self->expected_pts) {
      self->expected_pts = end;
    }
  }
  /* A gap of unknown length stands for one frame. */
  guint64 lost = GST_CLOCK_TIME_IS_VALID(duration)
                     ? (duration + QUORVEL_FRAME_DURATION / 2) / QUORVEL_FRAME_DURATION
                     : 1;
  const gboolean too_long = lost > QUORVEL_MAX_CONCEALED_FRAMES;
  lost = MIN(lost, QUORVEL_MAX_CONCEALED_FRAMES);
  if (lost == 0) return gst_audio_decoder_finish_frame(dec, NULL, 1);

  GstMapInfo out;
  GstBuffer* pcm = allocate_pcm(self, lost, &out);
  if (pcm == NULL) return GST_FLOW_ERROR;
  for (guint64 i = 0; i < lost; ++i) {
    uint32_t bytes = 0;
    const int32_t result = QVConcealFrame(self->codec, out.data + i * QV_FRAME_PCM_BYTES, &bytes);
    if (result != QV_OK || bytes != QV_FRAME_PCM_BYTES) {
      gst_buffer_unmap(pcm, &out);
      gst_buffer_unref(pcm);
      GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL),
                        ("QVConcealFrame gave %u bytes (result %d)", bytes, result));
      return GST_FLOW_ERROR;
    }
  }
  gst_buffer_unmap(pcm, &out);
  const GstFlowReturn pushed = gst_audio_decoder_finish_frame(dec, pcm, 1);
  /* The rest of a longer loss stays a gap in the timestamps. */
  if (too_long) self->output_pts = GST_CLOCK_TIME_NONE;
  return pushed;
}

static GstFlowReturn gst_quorvel_dec_handle_frame(GstAudioDecoder* dec, GstBuffer* buffer) {
  GstQuorvelDec* self = GST_QUORVEL_DEC(dec);
  /* Every frame is decoded as it comes: there is nothing to drain. */
  if (buffer == NULL) return GST_FLOW_OK;
  /* The base class hands over a gap as an empty buffer of its length. */
  if (gst_buffer_get_size(buffer) == 0) return conceal_gap(self, buffer);

  GstMapInfo in;
  if (!gst_buffer_map(buffer, &in, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("cannot read the input buffer"));
    return GST_FLOW_ERROR;
  }
  const gsize frames = in.size / QV_FRAME_BYTES;
  const gsize rest = in.size % QV_FRAME_BYTES;
  if (rest != 0 && self->in_bytes) {
    /* A byte stream cut anywhere: only the parser can find its frames. */
    gst_buffer_unmap(buffer, &in);
    GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                      ("a byte stream in buffers of %" G_GSIZE_FORMAT " bytes, not whole %u-byte "
                       "frames: put quorvelparse in front of quorveldec",
                       in.size, QV_FRAME_BYTES),
                      (NULL));
    return GST_FLOW_ERROR;
  }
  if (rest != 0) {
    GST_ELEMENT_WARNING(self, STREAM, DECODE,
                        ("%" G_GSIZE_FORMAT " bytes after the last whole %u-byte frame of a "
                         "buffer, not decoded",
                         rest, QV_FRAME_BYTES),
                        (NULL));
  }
  if (frames == 0) {
    gst_buffer_unmap(buffer, &in);
    return gst_audio_decoder_finish_frame(dec, NULL, 1);
  }

  GstMapInfo out;
  GstBuffer* pcm = allocate_pcm(self, frames, &out);
  if (pcm == NULL) {
    gst_buffer_unmap(buffer, &in);
    return GST_FLOW_ERROR;
  }
  uint32_t decoded = 0;
  const int32_t result =
      QVDecode(self->codec, in.data, (uint32_t)(frames * QV_FRAME_BYTES), out.data, &decoded, 0);
  gst_buffer_unmap(pcm, &out);
  gst_buffer_unmap(buffer, &in);
  if (result != QV_OK || decoded != frames * QV_FRAME_PCM_BYTES) {
    gst_buffer_unref(pcm);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL),
                      ("QVDecode decoded %u of %" G_GSIZE_FORMAT " bytes (result %d)", decoded,
                       frames * QV_FRAME_PCM_BYTES, result));
    return GST_FLOW_ERROR;
  }
  return gst_audio_decoder_finish_frame(dec, pcm, 1);
}

/* Whether the stream upstream is live: a live stream's first buffer is
 * stamped when it arrived, not where it sits in its segment. */
static gboolean upstream_is_live(GstQuorvelDec* self) {
  GstQuery* query = gst_query_new_latency();
  gboolean live = FALSE;
  if (gst_pad_peer_query(GST_AUDIO_DECODER_SINK_PAD(self), query)) {
    gst_query_parse_latency(query, &live, NULL, NULL);
  }
  gst_query_unref(query);
  return live;
}

/* Frames lost between `from` and `to` go to the base class as a gap, which
 * it hands to handle_frame in their place. */
static void send_loss(GstQuorvelDec* self, GstClockTime from, GstClockTime to) {
  if (!GST_CLOCK_TIME_IS_VALID(from) || !GST_CLOCK_TIME_IS_VALID(to) ||
      to < from + QUORVEL_FRAME_DURATION / 2 || !self->have_segment ||
      !gst_audio_decoder_get_plc(GST_AUDIO_DECODER(self))) {
    return;
  }
  gst_pad_send_event(GST_AUDIO_DECODER_SINK_PAD(self), gst_event_new_gap(from, to - from));
}

/* A buffer that starts at least half a frame after the end of the last
 * one (or, for the first, after the start of its segment) follows lost
 * frames. */
static GstFlowReturn gst_quorvel_dec_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  GstQuorvelDec* self = GST_QUORVEL_DEC(parent);
  const GstSegment* segment = &GST_AUDIO_DECODER_INPUT_SEGMENT(self);
  if (!self->have_segment) {
    /* Nothing may flow before a segment: downstream could not place it. */
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, (NULL),
                      ("data before a segment event: nothing says where it sits in time"));
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  if (self->in_bytes && GST_BUFFER_OFFSET_IS_VALID(buffer)) {
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GST_BUFFER_OFFSET(buffer) / QV_FRAME_BYTES * QUORVEL_FRAME_DURATION;
    GST_BUFFER_DURATION(buffer) =
        gst_buffer_get_size(buffer) / QV_FRAME_BYTES * QUORVEL_FRAME_DURATION;
  }
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(self->expected_pts) && GST_CLOCK_TIME_IS_VALID(pts) &&
      segment->format == GST_FORMAT_TIME && GST_CLOCK_TIME_IS_VALID(segment->start) &&
      segment->rate > 0 && pts > segment->start && !upstream_is_live(self)) {
    self->expected_pts = segment->start;
  }
  send_loss(self, self->expected_pts, pts);
  if (GST_CLOCK_TIME_IS_VALID(pts)) {
    const GstClockTime duration =
        GST_BUFFER_DURATION_IS_VALID(buffer)
            ? GST_BUFFER_DURATION(buffer)
            : gst_buffer_get_size(buffer) / QV_FRAME_BYTES * QUORVEL_FRAME_DURATION;
    self->expected_pts = pts + duration;
  }
  return self->base_chain(pad, parent, buffer);
}

static gboolean gst_quorvel_dec_sink_event(GstAudioDecoder* dec, GstEvent* event) {
  GstQuorvelDec* self = GST_QUORVEL_DEC(dec);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEGMENT: {
      /* A new segment starts a new timeline: nothing is due yet. */
      self->expected_pts = GST_CLOCK_TIME_NONE;
      self->output_pts = GST_CLOCK_TIME_NONE;
      self->have_segment = TRUE;
      const GstSegment* segment = NULL;
      gst_event_parse_segment(event, &segment);
      self->in_bytes = segment->format == GST_FORMAT_BYTES;
      if (self->in_bytes) {
        GstSegment in_time;
        gst_segment_init(&in_time, GST_FORMAT_TIME);
        in_time.rate = segment->rate;
        in_time.start = segment->start / QV_FRAME_BYTES * QUORVEL_FRAME_DURATION;
        in_time.time = in_time.start;
        in_time.position = in_time.start;
        if (segment->stop != (guint64)-1) {
          in_time.stop = segment->stop / QV_FRAME_BYTES * QUORVEL_FRAME_DURATION;
        }
        GstEvent* converted = gst_event_new_segment(&in_time);
        gst_event_set_seqnum(converted, gst_event_get_seqnum(event));
        gst_event_unref(event);
        event = converted;
      }
      break;
    }
    case GST_EVENT_FLUSH_STOP:
      self->have_segment = FALSE;
      break;
    case GST_EVENT_GAP:
      /* A gap before any segment has no place on a timeline. */
      if (!self->have_segment) {
        gst_event_unref(event);
        return TRUE;
      }
      break;
    case GST_EVENT_EOS: {
      /* Frames lost at the end of a segment that says where it ends. */
      const GstSegment* segment = &GST_AUDIO_DECODER_INPUT_SEGMENT(dec);
      if (segment->format == GST_FORMAT_TIME && segment->rate > 0) {
        send_loss(self, self->expected_pts, segment->stop);
      }
      break;
    }
    default:
      break;
  }
  return GST_AUDIO_DECODER_CLASS(gst_quorvel_dec_parent_class)->sink_event(dec, event);
}

/* Each buffer takes up where the last ended, 20 ms a frame. */
static GstFlowReturn gst_quorvel_dec_pre_push(GstAudioDecoder* dec, GstBuffer** buffer) {
  GstQuorvelDec* self = GST_QUORVEL_DEC(dec);
  /* Played backwards, the base class sends the frames of each stretch in
   * reverse, stamped by their input. */
  if (GST_AUDIO_DECODER_OUTPUT_SEGMENT(dec).rate < 0) return GST_FLOW_OK;
  const gsize samples = gst_buffer_get_size(*buffer) / sizeof(int16_t);
  /* Without concealment a loss stays a gap: the frames after it keep the
   * time they were sent with. */
  if (GST_BUFFER_FLAG_IS_SET(*buffer, GST_BUFFER_FLAG_DISCONT) && !gst_audio_decoder_get_plc(dec)) {
    self->output_pts = GST_CLOCK_TIME_NONE;
  }
  if (!GST_CLOCK_TIME_IS_VALID(self->output_pts)) self->output_pts = GST_BUFFER_PTS(*buffer);
  if (!GST_CLOCK_TIME_IS_VALID(self->output_pts)) return GST_FLOW_OK;
  const GstClockTime duration =
      gst_util_uint64_scale_int(samples, GST_SECOND, QUORVEL_DECODED_RATE);
  if (GST_BUFFER_PTS(*buffer) != self->output_pts || GST_BUFFER_DURATION(*buffer) != duration) {
    *buffer = gst_buffer_make_writable(*buffer);
    GST_BUFFER_PTS(*buffer) = self->output_pts;
    GST_BUFFER_DURATION(*buffer) = duration;
  }
  self->output_pts += duration;
  return GST_FLOW_OK;
}

static void gst_quorvel_dec_class_init(GstQuorvelDecClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAudioDecoderClass* decoder_class = GST_AUDIO_DECODER_CLASS(klass);

  quorvel_element_class_describe(
      element_class, &sink_template, &src_template, "Quorvel decoder", "Codec/Decoder/Audio",
      "Decodes 15.2 kbit/s low-delay CELP frames into 16-bit mono speech at 8000 Hz, "
      "concealing lost frames\n"
      "\tgst-launch-1.0 filesrc location=speech.qvl ! quorvelparse ! quorveldec ! "
      "audioconvert ! autoaudiosink");

  decoder_class->start = GST_DEBUG_FUNCPTR(gst_quorvel_dec_start);
  decoder_class->stop = GST_DEBUG_FUNCPTR(gst_quorvel_dec_stop);
  decoder_class->set_format = GST_DEBUG_FUNCPTR(gst_quorvel_dec_set_format);
  decoder_class->flush = GST_DEBUG_FUNCPTR(gst_quorvel_dec_flush);
  decoder_class->handle_frame = GST_DEBUG_FUNCPTR(gst_quorvel_dec_handle_frame);
  decoder_class->sink_event = GST_DEBUG_FUNCPTR(gst_quorvel_dec_sink_event);
  decoder_class->pre_push = GST_DEBUG_FUNCPTR(gst_quorvel_dec_pre_push);

  GST_DEBUG_CATEGORY_INIT(quorvel_dec_debug, "quorveldec", 0, "Quorvel decoder");
}

static void gst_quorvel_dec_init(GstQuorvelDec* self) {
  GstAudioDecoder* dec = GST_AUDIO_DECODER(self);
  gst_audio_decoder_set_needs_format(dec, TRUE);
  gst_audio_decoder_set_plc(dec, TRUE);
  self->expected_pts = GST_CLOCK_TIME_NONE;
  self->output_pts = GST_CLOCK_TIME_NONE;
  GstPad* sink = GST_AUDIO_DECODER_SINK_PAD(dec);
  self->base_chain = GST_PAD_CHAINFUNC(sink);
  gst_pad_set_chain_function(sink, GST_DEBUG_FUNCPTR(gst_quorvel_dec_chain));
}

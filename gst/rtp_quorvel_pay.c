/* rtpquorvelpay: coded frames in, RTP packets out. A packet carries one or
 * more whole 38-byte frames back to back; the payload type is dynamic and
 * the clock runs at 8000 Hz, so each frame advances the RTP timestamp by
 * 160, and a gap in the input (frames that never came) advances it by the
 * frames it stands for. The marker bit is set on the first packet of a
 * talkspurt: the first of the stream and the first after a gap.
 *
 * Frames per packet: the base payloader's min-ptime rounded up to whole
 * frames (at least one), or the ptime of the peer's caps, and no more than
 * max-ptime, the peer's maxptime and the MTU allow. */
#include "gst/rtp_quorvel_pay.h"

#include <gst/base/gstadapter.h>
#include <gst/rtp/gstrtpbuffer.h>

#include "gst/coded_caps.h"
#include "gst/element_metadata.h"
#include "gst/rtp_quorvel_format.h"
#include "quorvel.h"

GST_DEBUG_CATEGORY_STATIC(rtp_quorvel_pay_debug);
#define GST_CAT_DEFAULT rtp_quorvel_pay_debug

struct _GstRtpQuorvelPay {
  GstRTPBasePayload parent;
  /* Frames waiting for their packet. */
  GstAdapter* pending;
  /* The stamp of the first pending frame, and where the next input is
   * due. */
  GstClockTime pending_pts;
  GstClockTime next_pts;
  /* Frames since the start of the stream, gaps included: the RTP time of
   * the next packet in frames. */
  guint64 frame_count;
  /* The next packet starts a talkspurt. */
  gboolean marker;
  /* The peer's ptime and maxptime, in nanoseconds, or 0. */
  guint64 peer_ptime;
  guint64 peer_max_ptime;
};

G_DEFINE_TYPE(GstRtpQuorvelPay, gst_rtp_quorvel_pay, GST_TYPE_RTP_BASE_PAYLOAD);
GST_ELEMENT_REGISTER_DEFINE(rtpquorvelpay, "rtpquorvelpay", GST_RANK_SECONDARY,
                            GST_TYPE_RTP_QUORVEL_PAY);

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_FRAMED_CAPS));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_RTP_CAPS));

static void reset_stream(GstRtpQuorvelPay* self) {
  gst_adapter_clear(self->pending);
  self->pending_pts = GST_CLOCK_TIME_NONE;
  self->next_pts = GST_CLOCK_TIME_NONE;
  self->frame_count = 0;
  self->marker = TRUE;
}

/* A caps field in milliseconds, in nanoseconds; 0 when absent. */
static guint64 caps_milliseconds(const GstStructure* caps, const gchar* field) {
  guint value = 0;
  if (gst_structure_get_uint(caps, field, &value)) return (guint64)value * GST_MSECOND;
  gint signed_value = 0;
  if (gst_structure_get_int(caps, field, &signed_value) && signed_value > 0) {
    return (guint64)signed_value * GST_MSECOND;
  }
  return 0;
}

static gboolean gst_rtp_quorvel_pay_set_caps(GstRTPBasePayload* payload, GstCaps* caps) {
  (void)caps;
  GstRtpQuorvelPay* self = GST_RTP_QUORVEL_PAY(payload);
  gst_rtp_base_payload_set_options(payload, "audio", TRUE, QUORVEL_RTP_ENCODING_NAME,
                                   QUORVEL_DECODED_RATE);
  /* The peer's ptime and maxptime, where its caps name them. */
  GstCaps* peer = gst_pad_peer_query_caps(GST_RTP_BASE_PAYLOAD_SRCPAD(payload), NULL);
  self->peer_ptime = 0;
  self->peer_max_ptime = 0;
  if (peer != NULL && !gst_caps_is_empty(peer) && !gst_caps_is_any(peer)) {
    const GstStructure* wanted = gst_caps_get_structure(peer, 0);
    self->peer_ptime = caps_milliseconds(wanted, "ptime");
    self->peer_max_ptime = caps_milliseconds(wanted, "maxptime");
  }
  if (peer != NULL) gst_caps_unref(peer);
  if (self->peer_ptime != 0) {
    return gst_rtp_base_payload_set_outcaps(payload, "ptime", G_TYPE_UINT,
                                            (guint)(self->peer_ptime / GST_MSECOND), NULL);
  }
  return gst_rtp_base_payload_set_outcaps(payload, NULL);
}

static guint frames_per_packet(GstRtpQuorvelPay* self) {
  GstRTPBasePayload* payload = GST_RTP_BASE_PAYLOAD(self);
  const guint64 wanted = self->peer_ptime != 0 ? self->peer_ptime : payload->min_ptime;
  guint64 frames = MAX(1, (wanted + QUORVEL_FRAME_DURATION - 1) / QUORVEL_FRAME_DURATION);
  if (payload->max_ptime > 0) {
    frames = MIN(frames, MAX(1, (guint64)payload->max_ptime / QUORVEL_FRAME_DURATION));
  }
  if (self->peer_max_ptime != 0) {
    frames = MIN(frames, MAX(1, self->peer_max_ptime / QUORVEL_FRAME_DURATION));
  }
  const guint mtu_frames = gst_rtp_buffer_calc_payload_len(payload->mtu, 0, 0) / QV_FRAME_BYTES;
  return (guint)MIN(frames, MAX(1, mtu_frames));
}

/* One packet of the first `frames` pending frames. */
static GstFlowReturn push_packet(GstRtpQuorvelPay* self, guint frames) {
  GstRTPBasePayload* payload = GST_RTP_BASE_PAYLOAD(self);
  const gsize bytes = (gsize)frames * QV_FRAME_BYTES;
  GstBuffer* packet = gst_rtp_base_payload_allocate_output_buffer(payload, (guint)bytes, 0, 0);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp)) {
    gst_buffer_unref(packet);
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (NULL), ("no packet buffer"));
    return GST_FLOW_ERROR;
  }
  gst_adapter_copy(self->pending, gst_rtp_buffer_get_payload(&rtp), 0, bytes);
  gst_rtp_buffer_set_marker(&rtp, self->marker);
  gst_rtp_buffer_unmap(&rtp);
  gst_adapter_flush(self->pending, bytes);
  if (self->marker) GST_BUFFER_FLAG_SET(packet, GST_BUFFER_FLAG_DISCONT);
  self->marker = FALSE;
  /* The base class takes the RTP time from the offset, in clock ticks. */
  GST_BUFFER_OFFSET(packet) = self->frame_count * QV_FRAME_SAMPLES;
  GST_BUFFER_PTS(packet) = self->pending_pts;
  GST_BUFFER_DURATION(packet) = frames * QUORVEL_FRAME_DURATION;
  self->frame_count += frames;
  if (GST_CLOCK_TIME_IS_VALID(self->pending_pts)) {
    self->pending_pts += frames * QUORVEL_FRAME_DURATION;
  }
  return gst_rtp_base_payload_push(payload, packet);
}

static GstFlowReturn push_pending(GstRtpQuorvelPay* self) {
  const guint frames = (guint)(gst_adapter_available(self->pending) / QV_FRAME_BYTES);
  return frames == 0 ? GST_FLOW_OK : push_packet(self, frames);
}

static GstFlowReturn gst_rtp_quorvel_pay_handle_buffer(GstRTPBasePayload* payload,
                                                       GstBuffer* buffer) {
  GstRtpQuorvelPay* self = GST_RTP_QUORVEL_PAY(payload);
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  const gsize size = gst_buffer_get_size(buffer);
  const guint frames = (guint)(size / QV_FRAME_BYTES);
  if (size % QV_FRAME_BYTES != 0) {
    GST_ELEMENT_WARNING(self, STREAM, FORMAT,
                        ("%" G_GSIZE_FORMAT " bytes after the last whole %u-byte frame of a "
                         "buffer, not sent",
                         size % QV_FRAME_BYTES, QV_FRAME_BYTES),
                        (NULL));
  }
  GstFlowReturn result = GST_FLOW_OK;
  /* Frames that never came: the packets so far go, and the RTP time
   * skips the frames the gap holds; what follows starts a talkspurt. */
  if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(self->next_pts) &&
      pts >= self->next_pts + QUORVEL_FRAME_DURATION / 2) {
    result = push_pending(self);
    self->frame_count +=
        (pts - self->next_pts + QUORVEL_FRAME_DURATION / 2) / QUORVEL_FRAME_DURATION;
    self->marker = TRUE;
  }
  if (frames > 0 && result == GST_FLOW_OK) {
    if (gst_adapter_available(self->pending) == 0) self->pending_pts = pts;
    gst_adapter_push(self->pending, gst_buffer_copy_region(buffer, GST_BUFFER_COPY_MEMORY, 0,
                                                           frames * QV_FRAME_BYTES));
    if (GST_CLOCK_TIME_IS_VALID(pts)) self->next_pts = pts + frames * QUORVEL_FRAME_DURATION;
    const guint per_packet = frames_per_packet(self);
    while (result == GST_FLOW_OK &&
           gst_adapter_available(self->pending) >= per_packet * QV_FRAME_BYTES) {
      result = push_packet(self, per_packet);
    }
  }
  gst_buffer_unref(buffer);
  return result;
}

/* The end of the stream sends what is left; a flush drops it and starts
 * the stream again. */
static gboolean gst_rtp_quorvel_pay_sink_event(GstRTPBasePayload* payload, GstEvent* event) {
  GstRtpQuorvelPay* self = GST_RTP_QUORVEL_PAY(payload);
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) push_pending(self);
  if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) reset_stream(self);
  return GST_RTP_BASE_PAYLOAD_CLASS(gst_rtp_quorvel_pay_parent_class)->sink_event(payload, event);
}

static GstStateChangeReturn gst_rtp_quorvel_pay_change_state(GstElement* element,
                                                             GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset_stream(GST_RTP_QUORVEL_PAY(element));
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(gst_rtp_quorvel_pay_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) reset_stream(GST_RTP_QUORVEL_PAY(element));
  return result;
}

static void gst_rtp_quorvel_pay_finalize(GObject* object) {
  g_object_unref(GST_RTP_QUORVEL_PAY(object)->pending);
  G_OBJECT_CLASS(gst_rtp_quorvel_pay_parent_class)->finalize(object);
}

static void gst_rtp_quorvel_pay_class_init(GstRtpQuorvelPayClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstRTPBasePayloadClass* payload_class = GST_RTP_BASE_PAYLOAD_CLASS(klass);

  quorvel_element_class_describe(
      element_class, &sink_template, &src_template, "Quorvel RTP payloader",
      "Codec/Payloader/Network/RTP",
      "Puts whole 15.2 kbit/s low-delay CELP frames into RTP packets (dynamic payload type, "
      "encoding-name " QUORVEL_RTP_ENCODING_NAME
      ", clock-rate 8000)\n"
      "\tgst-launch-1.0 autoaudiosrc ! audioconvert ! audioresample ! quorvelenc ! "
      "rtpquorvelpay min-ptime=40000000 ! udpsink host=127.0.0.1 port=5004");

  object_class->finalize = gst_rtp_quorvel_pay_finalize;
  element_class->change_state = GST_DEBUG_FUNCPTR(gst_rtp_quorvel_pay_change_state);
  payload_class->set_caps = GST_DEBUG_FUNCPTR(gst_rtp_quorvel_pay_set_caps);
  payload_class->handle_buffer = GST_DEBUG_FUNCPTR(gst_rtp_quorvel_pay_handle_buffer);
  payload_class->sink_event = GST_DEBUG_FUNCPTR(gst_rtp_quorvel_pay_sink_event);

  GST_DEBUG_CATEGORY_INIT(rtp_quorvel_pay_debug, "rtpquorvelpay", 0, "Quorvel RTP payloader");
}

static void gst_rtp_quorvel_pay_init(GstRtpQuorvelPay* self) {
  self->pending = gst_adapter_new();
  reset_stream(self);
}

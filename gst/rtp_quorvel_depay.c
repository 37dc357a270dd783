/* rtpquorveldepay: RTP packets of whole 38-byte frames in, one coded frame
 * per buffer out, each stamped 20 ms after the one before it in the
 * packet. A packet whose payload is not whole frames is dropped with a
 * warning. The jitter buffer's lost-packet events become gap events, one
 * per lost frame (a packet of several frames stands for several), which
 * quorveldec conceals frame by frame. */
#include "gst/rtp_quorvel_depay.h"

#include <gst/rtp/gstrtpbuffer.h>

#include "gst/coded_caps.h"
#include "gst/element_metadata.h"
#include "gst/rtp_quorvel_format.h"
#include "quorvel.h"

/* Receives the packets and loss reports that the base depayloader hands over and puts both on one
   timeline in steps of a single frame. Setting the caps comes first, fixing the RTP clock and
   announcing the framed format downstream. After that a packet is cut into frames and a loss into
   gaps, both pushed from here instead of being returned to the base class. Nothing is remembered
   between calls, so a packet or a loss is timed purely from its own stamp. */
GST_DEBUG_CATEGORY_STATIC(rtp_quorvel_depay_debug);
#define GST_CAT_DEFAULT rtp_quorvel_depay_debug

struct _GstRtpQuorvelDepay {
  /* Must stay first: GObject casts between the instance and its parent rely on it. */
  GstRTPBaseDepayload parent;
};

G_DEFINE_TYPE(GstRtpQuorvelDepay, gst_rtp_quorvel_depay, GST_TYPE_RTP_BASE_DEPAYLOAD);
GST_ELEMENT_REGISTER_DEFINE(rtpquorveldepay, "rtpquorveldepay", GST_RANK_SECONDARY,
                            GST_TYPE_RTP_QUORVEL_DEPAY);

/* No payload field, so the number in the peer's caps does not matter; the encoding name and clock
   rate select the element. */
static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("application/x-rtp, media = (string) audio, "
                                            "clock-rate = (int) 8000, encoding-name = (string) "
                                            "" QUORVEL_RTP_ENCODING_NAME));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_FRAMED_CAPS));

/* The incoming caps need no reading, since the sink template already pins rate and encoding. */
static gboolean gst_rtp_quorvel_depay_set_caps(GstRTPBaseDepayload* depay, GstCaps* caps) {
  (void)caps;
  depay->clock_rate = QUORVEL_DECODED_RATE;
  GstCaps* framed = gst_caps_from_string(QUORVEL_FRAMED_CAPS);
  const gboolean set = gst_pad_set_caps(GST_RTP_BASE_DEPAYLOAD_SRCPAD(depay), framed);
  /* Setting the pad's caps does not take this reference, so it is released here. */
  gst_caps_unref(framed);
  return set;
}

static GstBuffer* gst_rtp_quorvel_depay_process(GstRTPBaseDepayload* depay, GstRTPBuffer* rtp) {
  const guint size = gst_rtp_buffer_get_payload_len(rtp);
  /* Zero passes the remainder test and needs its own check. 76 bytes make two frames; 80 leave 4
     over and are refused. */
  if (size == 0 || size % QV_FRAME_BYTES != 0) {
    GST_ELEMENT_WARNING(
        depay, STREAM, DECODE,
        ("a packet of %u payload bytes, not whole %u-byte frames: dropped", size, QV_FRAME_BYTES),
        (NULL));
    return NULL;
  }
  const GstClockTime pts = GST_BUFFER_PTS(rtp->buffer);
  GST_LOG_OBJECT(depay, "packet %u, RTP time %u, stamped %" GST_TIME_FORMAT,
                 gst_rtp_buffer_get_seq(rtp), gst_rtp_buffer_get_timestamp(rtp),
                 GST_TIME_ARGS(pts));
  const guint frames = size / QV_FRAME_BYTES;
  for (guint i = 0; i < frames; ++i) {
    GstBuffer* frame =
        gst_rtp_buffer_get_payload_subbuffer(rtp, i * QV_FRAME_BYTES, QV_FRAME_BYTES);
    /* An invalid stamp is the largest 64-bit value, so adding to it would wrap round to a small,
       false time. */
    if (GST_CLOCK_TIME_IS_VALID(pts)) GST_BUFFER_PTS(frame) = pts + i * QUORVEL_FRAME_DURATION;
    GST_BUFFER_DURATION(frame) = QUORVEL_FRAME_DURATION;
    if (i == 0 && GST_BUFFER_FLAG_IS_SET(rtp->buffer, GST_BUFFER_FLAG_DISCONT)) {
      GST_BUFFER_FLAG_SET(frame, GST_BUFFER_FLAG_DISCONT);
    }
    /* The push takes ownership of the frame, so it must not be touched or released afterwards. */
    const GstFlowReturn pushed = gst_rtp_base_depayload_push(depay, frame);
    if (pushed != GST_FLOW_OK) {
      GST_DEBUG_OBJECT(depay, "push: %s", gst_flow_get_name(pushed));
      break;
    }
  }
  /* Nothing is left for the base class to push; returning a frame already pushed would send it
     twice. */
  return NULL;
}

/* A lost packet stands for as many frames as its time holds, at least
 * one; each becomes a gap of one frame. */
static gboolean gst_rtp_quorvel_depay_packet_lost(GstRTPBaseDepayload* depay, GstEvent* event) {
  /* The structure belongs to the event, which stays the caller's; neither is released here. */
  const GstStructure* lost = gst_event_get_structure(event);
  GstClockTime timestamp = GST_CLOCK_TIME_NONE;
  GstClockTime duration = GST_CLOCK_TIME_NONE;
  /* Without a start time a gap has no place on the timeline, so the loss counts as handled and
     nothing is sent. */
  if (!gst_structure_get_clock_time(lost, "timestamp", &timestamp) ||
      !GST_CLOCK_TIME_IS_VALID(timestamp)) {
    return TRUE;
  }
  guint64 frames = 1;
  if (gst_structure_get_clock_time(lost, "duration", &duration) &&
      GST_CLOCK_TIME_IS_VALID(duration)) {
    /* Rounds to the nearest frame: 60 ms gives 3, 30 ms gives 2, 25 ms gives 1, and 5 ms rounds to
       0, which MAX lifts to 1. */
    frames = MAX(1, (duration + QUORVEL_FRAME_DURATION / 2) / QUORVEL_FRAME_DURATION);
  }
  GST_DEBUG_OBJECT(depay, "%" GST_PTR_FORMAT ": %" G_GUINT64_FORMAT " frames", lost, frames);
  GstPad* src = GST_RTP_BASE_DEPAYLOAD_SRCPAD(depay);
  gboolean sent = TRUE;
  /* A loss of three frames at 1.00 s yields gaps at 1.00, 1.02 and 1.04 s. The first refused event
     ends the loop and makes the result false. */
  for (guint64 i = 0; i < frames && sent; ++i) {
    sent = gst_pad_push_event(
        src, gst_event_new_gap(timestamp + i * QUORVEL_FRAME_DURATION, QUORVEL_FRAME_DURATION));
  }
  return sent;
}

static void gst_rtp_quorvel_depay_class_init(GstRtpQuorvelDepayClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstRTPBaseDepayloadClass* depay_class = GST_RTP_BASE_DEPAYLOAD_CLASS(klass);

  /* The do-lost=true in the example pipeline matters: without it rtpjitterbuffer reports no losses
     and no gaps are made here. */
  quorvel_element_class_describe(
      element_class, &sink_template, &src_template, "Quorvel RTP depayloader",
      "Codec/Depayloader/Network/RTP",
      "Takes whole 15.2 kbit/s low-delay CELP frames out of RTP packets and reports lost "
      "packets frame by frame, for quorveldec to conceal\n"
      "\tgst-launch-1.0 udpsrc port=5004 caps=\"application/x-rtp, media=audio, "
      "clock-rate=8000, encoding-name=" QUORVEL_RTP_ENCODING_NAME
      ", payload=96\" ! "
      "rtpjitterbuffer do-lost=true ! rtpquorveldepay ! quorveldec ! audioconvert ! "
      "autoaudiosink");

  depay_class->set_caps = GST_DEBUG_FUNCPTR(gst_rtp_quorvel_depay_set_caps);
  /* This hook receives the packet already mapped, so the handler neither maps nor unmaps it. */
  depay_class->process_rtp_packet = GST_DEBUG_FUNCPTR(gst_rtp_quorvel_depay_process);
  /* Replaces the base handler, which would send one gap covering the whole loss. */
  depay_class->packet_lost = GST_DEBUG_FUNCPTR(gst_rtp_quorvel_depay_packet_lost);

  GST_DEBUG_CATEGORY_INIT(rtp_quorvel_depay_debug, "rtpquorveldepay", 0, "Quorvel RTP depayloader");
}

static void gst_rtp_quorvel_depay_init(GstRtpQuorvelDepay* self) { (void)self; }

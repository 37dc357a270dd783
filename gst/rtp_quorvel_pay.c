/* rtpquorvelpay: coded frames in, RTP packets out. A packet carries one or
 * more whole 38-byte frames back to back, as many as the base payloader's
 * min-ptime, max-ptime and ptime-multiple (and the peer's ptime and
 * maxptime) allow; the payload type is dynamic, the clock runs at 8000 Hz
 * so a frame advances the RTP timestamp by 160, and the marker bit is set
 * on the first packet of a talkspurt (the start of the stream, and the
 * first packet after a discontinuity). */
#include "gst/rtp_quorvel_pay.h"

#include "gst/coded_caps.h"
#include "gst/element_metadata.h"
#include "gst/rtp_quorvel_format.h"
#include "quorvel.h"

struct _GstRtpQuorvelPay {
  GstRTPBaseAudioPayload parent;
};

G_DEFINE_TYPE(GstRtpQuorvelPay, gst_rtp_quorvel_pay, GST_TYPE_RTP_BASE_AUDIO_PAYLOAD);
GST_ELEMENT_REGISTER_DEFINE(rtpquorvelpay, "rtpquorvelpay", GST_RANK_SECONDARY,
                            GST_TYPE_RTP_QUORVEL_PAY);

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_FRAMED_CAPS));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_RTP_CAPS));

static gboolean gst_rtp_quorvel_pay_set_caps(GstRTPBasePayload* payload, GstCaps* caps) {
  (void)caps;
  gst_rtp_base_payload_set_options(payload, "audio", TRUE, QUORVEL_RTP_ENCODING_NAME,
                                   QUORVEL_DECODED_RATE);
  gst_rtp_base_audio_payload_set_frame_options(GST_RTP_BASE_AUDIO_PAYLOAD(payload),
                                               (gint)(QUORVEL_FRAME_DURATION / GST_MSECOND),
                                               QV_FRAME_BYTES);
  return gst_rtp_base_payload_set_outcaps(payload, NULL);
}

static void gst_rtp_quorvel_pay_class_init(GstRtpQuorvelPayClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstRTPBasePayloadClass* payload_class = GST_RTP_BASE_PAYLOAD_CLASS(klass);

  quorvel_element_class_describe(
      element_class, &sink_template, &src_template, "Quorvel RTP payloader",
      "Codec/Payloader/Network/RTP",
      "Puts whole 15.2 kbit/s low-delay CELP frames into RTP packets (dynamic payload type, "
      "encoding-name " QUORVEL_RTP_ENCODING_NAME
      ", clock-rate 8000)\n"
      "\tgst-launch-1.0 autoaudiosrc ! audioconvert ! audioresample ! quorvelenc ! "
      "rtpquorvelpay max-ptime=40000000 ! udpsink host=127.0.0.1 port=5004");

  payload_class->set_caps = GST_DEBUG_FUNCPTR(gst_rtp_quorvel_pay_set_caps);
}

static void gst_rtp_quorvel_pay_init(GstRtpQuorvelPay* self) {
  gst_rtp_base_audio_payload_set_frame_based(GST_RTP_BASE_AUDIO_PAYLOAD(self));
}

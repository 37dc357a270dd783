/* quorvelenc: 16-bit mono PCM at 8000 Hz in, one 38-byte coded frame out
 * for every 160 input samples. With "codec-rates" it also takes 11025,
 * 22050 and 44100 Hz and codes 220, 440 or 880 samples a frame: the
 * library's own converters, which work at 8018.18 Hz, so the decoded
 * speech lasts 0.23 % longer than the input. Without it, audioresample in
 * front settles on 8000 Hz and the length is kept. The base class gathers
 * exactly one frame of input per call; a short last frame is padded with
 * silence at the end of the stream, so no input is lost. Each frame is
 * stamped with the time of its first input sample and lasts the input it
 * codes. */
#include "gst/quorvel_enc.h"

#include <gst/audio/audio.h>
#include <string.h>

#include "gst/coded_caps.h"
#include "gst/element_metadata.h"
#include "quorvel.h"

GST_DEBUG_CATEGORY_STATIC(quorvel_enc_debug);
#define GST_CAT_DEFAULT quorvel_enc_debug

struct _GstQuorvelEnc {
  GstAudioEncoder parent;
  QVHandle codec;
  QVEncoderSetup setup;
  /* One frame of input, copied so that the library reads aligned samples
   * and a short last frame can be padded. */
  int16_t* frame;
  /* The buffer being pushed came from a padded frame. */
  gboolean padded;
  /* The "codec-rates" property. */
  gboolean codec_rates;
};

enum { PROP_0, PROP_CODEC_RATES };

G_DEFINE_TYPE(GstQuorvelEnc, gst_quorvel_enc, GST_TYPE_AUDIO_ENCODER);
GST_ELEMENT_REGISTER_DEFINE(quorvelenc, "quorvelenc", GST_RANK_PRIMARY, GST_TYPE_QUORVEL_ENC);

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) " QUORVEL_PCM_FORMAT
                    ", layout = (string) interleaved, "
                    "rate = (int) { 8000, 11025, 22050, 44100 }, channels = (int) 1"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(QUORVEL_FRAMED_CAPS));

/* The input rate is the encoder's to convert: every rate of the template
 * goes to the same coded caps, so the base class's offer (the downstream
 * rate and channels copied to the sink side) would refuse all but 8000 Hz.
 * 8000 Hz, or with "codec-rates" every rate of the template, is offered
 * while downstream takes coded frames at all. */
static GstCaps* gst_quorvel_enc_getcaps(GstAudioEncoder* enc, GstCaps* filter) {
  GstPad* src = GST_AUDIO_ENCODER_SRC_PAD(enc);
  GstCaps* coded = gst_pad_get_pad_template_caps(src);
  GstCaps* taken = gst_pad_peer_query_caps(src, coded);
  const gboolean refused = gst_caps_is_empty(taken);
  gst_caps_unref(taken);
  gst_caps_unref(coded);
  if (refused) return gst_caps_new_empty();
  GstCaps* offer = gst_pad_get_pad_template_caps(GST_AUDIO_ENCODER_SINK_PAD(enc));
  GST_OBJECT_LOCK(enc);
  const gboolean codec_rates = GST_QUORVEL_ENC(enc)->codec_rates;
  GST_OBJECT_UNLOCK(enc);
  if (!codec_rates) {
    offer = gst_caps_make_writable(offer);
    gst_caps_set_simple(offer, "rate", G_TYPE_INT, QUORVEL_DECODED_RATE, NULL);
  }
  if (filter != NULL) {
    GstCaps* filtered = gst_caps_intersect_full(filter, offer, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(offer);
    offer = filtered;
  }
  return offer;
}

static void release_encoder(GstQuorvelEnc* self) {
  if (self->setup.inputSamplesPerFrame != 0) QVFreeEncoder(self->codec);
  self->setup.inputSamplesPerFrame = 0;
  QVCloseCodec(self->codec);
  self->codec = NULL;
  g_clear_pointer(&self->frame, g_free);
}

static gboolean gst_quorvel_enc_stop(GstAudioEncoder* enc) {
  release_encoder(GST_QUORVEL_ENC(enc));
  return TRUE;
}

/* Every format starts a fresh instance, so each stream is coded as the
 * library codes a stream from its start, whatever came before it. */
static gboolean gst_quorvel_enc_set_format(GstAudioEncoder* enc, GstAudioInfo* info) {
  GstQuorvelEnc* self = GST_QUORVEL_ENC(enc);
  release_encoder(self);
  QVOpenCodec2(&self->codec, 0);
  if (self->codec == NULL) {
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (NULL), ("no memory for a codec instance"));
    return FALSE;
  }
  QVEncoderSetup setup = {0, 0, {(uint32_t)GST_AUDIO_INFO_RATE(info), 16, 1}};
  const int32_t result = QVInitEncoder(self->codec, &setup);
  if (result != QV_OK) {
    GST_ELEMENT_ERROR(
        self, LIBRARY, SETTINGS, (NULL),
        ("the codec refused an encoder for %d Hz (result %d)", GST_AUDIO_INFO_RATE(info), result));
    return FALSE;
  }
  self->setup = setup;
  self->frame = g_new0(int16_t, setup.inputSamplesPerFrame);

  gst_audio_encoder_set_frame_samples_min(enc, (gint)setup.inputSamplesPerFrame);
  gst_audio_encoder_set_frame_samples_max(enc, (gint)setup.inputSamplesPerFrame);
  gst_audio_encoder_set_frame_max(enc, 1);
  /* A frame leaves as soon as its last input sample has arrived. */
  const GstClockTime frame_time =
      gst_util_uint64_scale_int(setup.inputSamplesPerFrame, GST_SECOND, GST_AUDIO_INFO_RATE(info));
  gst_audio_encoder_set_latency(enc, frame_time, frame_time);

  GstCaps* caps = gst_caps_from_string(QUORVEL_FRAMED_CAPS);
  const gboolean negotiated = gst_audio_encoder_set_output_format(enc, caps);
  gst_caps_unref(caps);
  return negotiated;
}

static GstFlowReturn gst_quorvel_enc_handle_frame(GstAudioEncoder* enc, GstBuffer* buffer) {
  GstQuorvelEnc* self = GST_QUORVEL_ENC(enc);
  /* Nothing is held back: there is nothing to drain. */
  if (buffer == NULL) return GST_FLOW_OK;

  const gsize frame_bytes = self->setup.inputSamplesPerFrame * sizeof(int16_t);
  const gsize got = gst_buffer_extract(buffer, 0, self->frame, frame_bytes);
  memset((guint8*)self->frame + got, 0, frame_bytes - got);
  self->padded = got < frame_bytes;

  GstBuffer* coded = gst_audio_encoder_allocate_output_buffer(enc, self->setup.frameBytes);
  GstMapInfo map;
  if (coded == NULL || !gst_buffer_map(coded, &map, GST_MAP_WRITE)) {
    if (coded != NULL) gst_buffer_unref(coded);
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (NULL), ("no output buffer"));
    return GST_FLOW_ERROR;
  }
  const int32_t result = QVEncode(self->codec, self->frame, map.data);
  gst_buffer_unmap(coded, &map);
  if (result != QV_OK) {
    gst_buffer_unref(coded);
    GST_ELEMENT_ERROR(self, LIBRARY, ENCODE, (NULL), ("QVEncode failed (result %d)", result));
    return GST_FLOW_ERROR;
  }
  return gst_audio_encoder_finish_frame(enc, coded, (gint)(got / sizeof(int16_t)));
}

/* The base class gives a frame the duration of the input it consumed; a
 * padded frame still decodes to a whole frame of audio, and says so. */
static GstFlowReturn gst_quorvel_enc_pre_push(GstAudioEncoder* enc, GstBuffer** buffer) {
  GstQuorvelEnc* self = GST_QUORVEL_ENC(enc);
  if (self->padded) {
    *buffer = gst_buffer_make_writable(*buffer);
    GST_BUFFER_DURATION(*buffer) =
        gst_util_uint64_scale_int(self->setup.inputSamplesPerFrame, GST_SECOND,
                                  GST_AUDIO_INFO_RATE(gst_audio_encoder_get_audio_info(enc)));
    self->padded = FALSE;
  }
  return GST_FLOW_OK;
}

static void gst_quorvel_enc_set_property(GObject* object, guint id, const GValue* value,
                                         GParamSpec* param) {
  GstQuorvelEnc* self = GST_QUORVEL_ENC(object);
  if (id != PROP_CODEC_RATES) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    return;
  }
  GST_OBJECT_LOCK(self);
  self->codec_rates = g_value_get_boolean(value);
  GST_OBJECT_UNLOCK(self);
}

static void gst_quorvel_enc_get_property(GObject* object, guint id, GValue* value,
                                         GParamSpec* param) {
  GstQuorvelEnc* self = GST_QUORVEL_ENC(object);
  if (id != PROP_CODEC_RATES) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    return;
  }
  GST_OBJECT_LOCK(self);
  g_value_set_boolean(value, self->codec_rates);
  GST_OBJECT_UNLOCK(self);
}

static void gst_quorvel_enc_class_init(GstQuorvelEncClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAudioEncoderClass* encoder_class = GST_AUDIO_ENCODER_CLASS(klass);

  quorvel_element_class_describe(
      element_class, &sink_template, &src_template, "Quorvel encoder", "Codec/Encoder/Audio",
      "Encodes 16-bit mono speech at 8000 Hz (or, with codec-rates, 11025, 22050 or 44100 Hz) "
      "into 15.2 kbit/s low-delay CELP frames\n"
      "\tgst-launch-1.0 filesrc location=speech.wav ! wavparse ! audioconvert ! audioresample ! "
      "quorvelenc ! filesink location=speech.qvl");

  object_class->set_property = gst_quorvel_enc_set_property;
  object_class->get_property = gst_quorvel_enc_get_property;
  g_object_class_install_property(
      object_class, PROP_CODEC_RATES,
      g_param_spec_boolean(
          "codec-rates", "Codec rates",
          "Also take 11025, 22050 and 44100 Hz and let the library convert them: its converters "
          "work at 8018.18 Hz, so the decoded speech lasts 0.23 % longer than the input",
          FALSE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));

  encoder_class->stop = GST_DEBUG_FUNCPTR(gst_quorvel_enc_stop);
  encoder_class->set_format = GST_DEBUG_FUNCPTR(gst_quorvel_enc_set_format);
  encoder_class->handle_frame = GST_DEBUG_FUNCPTR(gst_quorvel_enc_handle_frame);
  encoder_class->getcaps = GST_DEBUG_FUNCPTR(gst_quorvel_enc_getcaps);
  encoder_class->pre_push = GST_DEBUG_FUNCPTR(gst_quorvel_enc_pre_push);

  GST_DEBUG_CATEGORY_INIT(quorvel_enc_debug, "quorvelenc", 0, "Quorvel encoder");
}

static void gst_quorvel_enc_init(GstQuorvelEnc* self) { (void)self; }

/* quorveldec: whole coded frames in (one or more per buffer), 16-bit mono
 * PCM at 8000 Hz out, 160 samples per frame. The decoder's filters and gain
 * predictor are rebuilt from what it has decoded, so it carries its state
 * from buffer to buffer and starts again only when the stream is flushed
 * (a seek): decoding from there then gives what decoding a stream that
 * starts there would. */
#include "gst/quorvel_dec.h"

#include <gst/audio/audio.h>

#include "gst/coded_caps.h"
#include "quorvel.h"

GST_DEBUG_CATEGORY_STATIC(quorvel_dec_debug);
#define GST_CAT_DEFAULT quorvel_dec_debug

struct _GstQuorvelDec {
  GstAudioDecoder parent;
  QVHandle codec;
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
  gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, QUORVEL_DECODED_RATE, 1, NULL);
  return gst_audio_decoder_set_output_format(dec, &info);
}

/* A flush (a seek) starts the adaptation again; a discontinuity alone keeps
 * it, since the frames that follow continue the same stream. */
static void gst_quorvel_dec_flush(GstAudioDecoder* dec, gboolean hard) {
  GstQuorvelDec* self = GST_QUORVEL_DEC(dec);
  if (hard) start_decoder(self);
}

static GstFlowReturn gst_quorvel_dec_handle_frame(GstAudioDecoder* dec, GstBuffer* buffer) {
  GstQuorvelDec* self = GST_QUORVEL_DEC(dec);
  /* Every frame is decoded as it comes: there is nothing to drain. */
  if (buffer == NULL) return GST_FLOW_OK;

  GstMapInfo in;
  if (!gst_buffer_map(buffer, &in, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("cannot read the input buffer"));
    return GST_FLOW_ERROR;
  }
  const gsize frames = in.size / QV_FRAME_BYTES;
  const gsize rest = in.size % QV_FRAME_BYTES;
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

  GstBuffer* pcm = gst_audio_decoder_allocate_output_buffer(dec, frames * QV_FRAME_PCM_BYTES);
  GstMapInfo out;
  if (pcm == NULL || !gst_buffer_map(pcm, &out, GST_MAP_WRITE)) {
    gst_buffer_unmap(buffer, &in);
    if (pcm != NULL) gst_buffer_unref(pcm);
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (NULL), ("no output buffer"));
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

static void gst_quorvel_dec_class_init(GstQuorvelDecClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAudioDecoderClass* decoder_class = GST_AUDIO_DECODER_CLASS(klass);

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, "Quorvel decoder", "Codec/Decoder/Audio",
      "Decodes 15.2 kbit/s low-delay CELP frames into 16-bit mono speech at 8000 Hz",
      QUORVEL_AUTHOR);

  decoder_class->start = GST_DEBUG_FUNCPTR(gst_quorvel_dec_start);
  decoder_class->stop = GST_DEBUG_FUNCPTR(gst_quorvel_dec_stop);
  decoder_class->set_format = GST_DEBUG_FUNCPTR(gst_quorvel_dec_set_format);
  decoder_class->flush = GST_DEBUG_FUNCPTR(gst_quorvel_dec_flush);
  decoder_class->handle_frame = GST_DEBUG_FUNCPTR(gst_quorvel_dec_handle_frame);

  GST_DEBUG_CATEGORY_INIT(quorvel_dec_debug, "quorveldec", 0, "Quorvel decoder");
}

static void gst_quorvel_dec_init(GstQuorvelDec* self) {
  gst_audio_decoder_set_needs_format(GST_AUDIO_DECODER(self), TRUE);
}

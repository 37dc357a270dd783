/* quorvelenc: 16-bit mono PCM in, coded frames out. */
#ifndef QUORVEL_GST_QUORVEL_ENC_H
#define QUORVEL_GST_QUORVEL_ENC_H

#include <gst/audio/gstaudioencoder.h>

G_BEGIN_DECLS

#define GST_TYPE_QUORVEL_ENC (gst_quorvel_enc_get_type())
G_DECLARE_FINAL_TYPE(GstQuorvelEnc, gst_quorvel_enc, GST, QUORVEL_ENC, GstAudioEncoder)

GST_ELEMENT_REGISTER_DECLARE(quorvelenc);

G_END_DECLS

#endif /* QUORVEL_GST_QUORVEL_ENC_H */

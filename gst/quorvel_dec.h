/* quorveldec: coded frames in, 16-bit mono PCM at 8000 Hz out. */
#ifndef QUORVEL_GST_QUORVEL_DEC_H
#define QUORVEL_GST_QUORVEL_DEC_H

#include <gst/audio/gstaudiodecoder.h>

G_BEGIN_DECLS

#define GST_TYPE_QUORVEL_DEC (gst_quorvel_dec_get_type())
G_DECLARE_FINAL_TYPE(GstQuorvelDec, gst_quorvel_dec, GST, QUORVEL_DEC, GstAudioDecoder)

GST_ELEMENT_REGISTER_DECLARE(quorveldec);

G_END_DECLS

#endif /* QUORVEL_GST_QUORVEL_DEC_H */

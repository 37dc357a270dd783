/* rtpquorveldepay: RTP packets of whole frames in, one coded frame per buffer out. */
#ifndef QUORVEL_GST_RTP_QUORVEL_DEPAY_H
#define QUORVEL_GST_RTP_QUORVEL_DEPAY_H

#include <gst/rtp/gstrtpbasedepayload.h>

G_BEGIN_DECLS

#define GST_TYPE_RTP_QUORVEL_DEPAY (gst_rtp_quorvel_depay_get_type())
G_DECLARE_FINAL_TYPE(GstRtpQuorvelDepay, gst_rtp_quorvel_depay, GST, RTP_QUORVEL_DEPAY,
                     GstRTPBaseDepayload)

GST_ELEMENT_REGISTER_DECLARE(rtpquorveldepay);

G_END_DECLS

#endif /* QUORVEL_GST_RTP_QUORVEL_DEPAY_H */

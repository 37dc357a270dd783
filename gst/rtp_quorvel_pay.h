/* rtpquorvelpay: coded frames in, RTP packets of whole frames out. */
#ifndef QUORVEL_GST_RTP_QUORVEL_PAY_H
#define QUORVEL_GST_RTP_QUORVEL_PAY_H

#include <gst/rtp/gstrtpbasepayload.h>

G_BEGIN_DECLS

#define GST_TYPE_RTP_QUORVEL_PAY (gst_rtp_quorvel_pay_get_type())
G_DECLARE_FINAL_TYPE(GstRtpQuorvelPay, gst_rtp_quorvel_pay, GST, RTP_QUORVEL_PAY, GstRTPBasePayload)

GST_ELEMENT_REGISTER_DECLARE(rtpquorvelpay);

G_END_DECLS

#endif /* QUORVEL_GST_RTP_QUORVEL_PAY_H */

/* quorvelparse: an unframed coded stream in, whole frames out. */
#ifndef QUORVEL_GST_QUORVEL_PARSE_H
#define QUORVEL_GST_QUORVEL_PARSE_H

#include <gst/base/gstbaseparse.h>

G_BEGIN_DECLS

#define GST_TYPE_QUORVEL_PARSE (gst_quorvel_parse_get_type())
G_DECLARE_FINAL_TYPE(GstQuorvelParse, gst_quorvel_parse, GST, QUORVEL_PARSE, GstBaseParse)

GST_ELEMENT_REGISTER_DECLARE(quorvelparse);

G_END_DECLS

#endif /* QUORVEL_GST_QUORVEL_PARSE_H */

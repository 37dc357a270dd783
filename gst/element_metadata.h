/* What gst-inspect-1.0 shows of each element: its pad templates and its
 * long name, classification, description and author. */
#ifndef QUORVEL_GST_ELEMENT_METADATA_H
#define QUORVEL_GST_ELEMENT_METADATA_H

#include <gst/gst.h>

void quorvel_element_class_describe(GstElementClass* element_class, GstStaticPadTemplate* sink,
                                    GstStaticPadTemplate* src, const gchar* long_name,
                                    const gchar* classification, const gchar* description);

#endif /* QUORVEL_GST_ELEMENT_METADATA_H */

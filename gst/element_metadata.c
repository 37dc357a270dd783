/*
 * Gives an element class its two pad templates and its descriptive strings, called once from
 * class_init.
 */
#include "gst/element_metadata.h"

void quorvel_element_class_describe(GstElementClass* element_class, GstStaticPadTemplate* sink,
                                    GstStaticPadTemplate* src, const gchar* long_name,
                                    const gchar* classification, const gchar* description) {
  gst_element_class_add_static_pad_template(element_class, sink);
  gst_element_class_add_static_pad_template(element_class, src);
  /* GStreamer keeps these strings by pointer without copying, so callers must pass literals or
     other static storage. */
  gst_element_class_set_static_metadata(element_class, long_name, classification, description,
                                        "Quorvel developers");
}

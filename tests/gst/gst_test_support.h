// Shared by the plugin's tests: GStreamer set up to find the plugin of this
// build (with a registry file of its own in the build folder, never the
// user's), and the library's own encoding and decoding of whole streams,
// which the elements must match byte for byte.
#ifndef QUORVEL_TESTS_GST_GST_TEST_SUPPORT_H
#define QUORVEL_TESTS_GST_GST_TEST_SUPPORT_H

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::gst_testing {

// Points GStreamer at the plugin of this build and initializes it once.
void InitGStreamer();

// The environment for a gst-launch-1.0 or gst-inspect-1.0 child: the
// plugin of this build and `registry` as the registry file.
std::string GstEnvironment(const std::string& registry);

// `pcm` at `rate` through QVEncode, a short last frame padded with silence.
std::vector<uint8_t> ReferenceEncode(const std::vector<int16_t>& pcm, uint32_t rate);

// Whole frames of `coded` through QVDecode on one decoder.
std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t>& coded);

// The same with frames [lost, lost + count) lost: `concealed` frames of
// QVConcealFrame in their place.
std::vector<int16_t> ReferenceDecodeWithLoss(const std::vector<uint8_t>& coded, size_t lost,
                                             size_t count, size_t concealed);

// Whole frames of `coded` with the frames listed in `lost` concealed one
// for one in their place.
std::vector<int16_t> ReferenceDecodeLosing(const std::vector<uint8_t>& coded,
                                           const std::vector<size_t>& lost);

// A fixture over `Base` whose tests run with GStreamer initialized and
// with GLib's criticals and warnings fatal, as under
// G_DEBUG=fatal-criticals.
template <typename Base = ::testing::Test>
class FatalLogFixture : public Base {
 protected:
  void SetUp() override {
    InitGStreamer();
    previous_ = g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  }
  void TearDown() override { g_log_set_always_fatal(previous_); }

 private:
  GLogLevelFlags previous_{};
};

// A buffer holding `bytes`.
GstBuffer* BufferOf(const void* bytes, size_t size);

// The bytes of a buffer, appended to `out`.
void AppendBytes(GstBuffer* buffer, std::vector<uint8_t>& out);

}  // namespace quorvel::gst_testing

#endif  // QUORVEL_TESTS_GST_GST_TEST_SUPPORT_H

/*
 * Gives the plugin tests a prepared GStreamer and the results to compare with, made by calling the
 * codec library directly. Each reference function opens its own codec handle, initializes it,
 * takes the stream through it frame by frame in order, then frees the encoder or decoder before
 * closing the handle. Failed library calls are recorded with EXPECT, so a function carries on and
 * still returns what it has.
 */
#include "tests/gst/gst_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "quorvel.h"
#include "quorvel_extensions.h"

namespace quorvel::gst_testing {

void InitGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Both variables must be set before gst_init, which reads them as it scans for plugins; the 1
    // replaces values already in the environment.
    setenv("GST_PLUGIN_PATH", QUORVEL_GST_PLUGIN_BUILD_DIR, 1);
    setenv("GST_REGISTRY", QUORVEL_GST_REGISTRY, 1);
    gst_init(nullptr, nullptr);
  });
}

std::string GstEnvironment(const std::string& registry) {
  // The trailing space lets the caller append a command directly.
  return std::string("GST_PLUGIN_PATH='") + QUORVEL_GST_PLUGIN_BUILD_DIR + "' GST_REGISTRY='" +
         registry + "' ";
}

std::vector<uint8_t> ReferenceEncode(const std::vector<int16_t>& pcm, uint32_t rate) {
  QVHandle codec = nullptr;
  QVOpenCodec2(&codec, 0);
  QVEncoderSetup setup{0, 0, {rate, 16, 1}};
  EXPECT_EQ(QVInitEncoder(codec, &setup), QV_OK);
  std::vector<uint8_t> coded;
  std::vector<int16_t> frame(setup.inputSamplesPerFrame);
  for (size_t at = 0; at < pcm.size(); at += frame.size()) {
    const size_t take = std::min(frame.size(), pcm.size() - at);
    // copy_n returns the end of the copied samples, so the fill clears what the previous frame
    // left behind. With 160-sample frames, 400 samples are taken as 160, 160 and 80, then 80
    // zeros.
    std::fill(std::copy_n(pcm.begin() + static_cast<long>(at), take, frame.begin()), frame.end(),
              int16_t{0});
    coded.resize(coded.size() + setup.frameBytes);
    EXPECT_EQ(QVEncode(codec, frame.data(), coded.data() + coded.size() - setup.frameBytes), QV_OK);
  }
  QVFreeEncoder(codec);
  QVCloseCodec(codec);
  return coded;
}

std::vector<int16_t> ReferenceDecodeWithLoss(const std::vector<uint8_t>& coded, size_t lost,
                                             size_t count, size_t concealed) {
  QVHandle codec = nullptr;
  QVOpenCodec2(&codec, 0);
  const QVAudioFormat format{8000, 16, 1};
  EXPECT_EQ(QVInitDecoder(codec, &format), QV_OK);
  const size_t frames = coded.size() / QV_FRAME_BYTES;
  std::vector<int16_t> pcm;
  int16_t frame[QV_FRAME_SAMPLES];
  for (size_t f = 0; f < frames; ++f) {
    uint32_t bytes = 0;
    // Concealment comes once, at the first lost frame, and its length is independent of the gap:
    // lost 10, count 2, concealed 3 gives three frames after frame 9, then decoding resumes at 12.
    if (f == lost) {
      for (size_t c = 0; c < concealed; ++c) {
        EXPECT_EQ(QVConcealFrame(codec, frame, &bytes), QV_OK);
        pcm.insert(pcm.end(), frame, frame + QV_FRAME_SAMPLES);
      }
    }
    if (f >= lost && f < lost + count) continue;
    EXPECT_EQ(QVDecode(codec, &coded[f * QV_FRAME_BYTES], QV_FRAME_BYTES, frame, &bytes, 0), QV_OK);
    EXPECT_EQ(bytes, QV_FRAME_PCM_BYTES);
    pcm.insert(pcm.end(), frame, frame + QV_FRAME_SAMPLES);
  }
  QVFreeDecoder(codec);
  QVCloseCodec(codec);
  return pcm;
}

std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t>& coded) {
  // No frame index reaches SIZE_MAX, and a count of 0 keeps lost + count from wrapping.
  return ReferenceDecodeWithLoss(coded, SIZE_MAX, 0, 0);
}

std::vector<int16_t> ReferenceDecodeLosing(const std::vector<uint8_t>& coded,
                                           const std::vector<size_t>& lost) {
  QVHandle codec = nullptr;
  QVOpenCodec2(&codec, 0);
  const QVAudioFormat format{8000, 16, 1};
  EXPECT_EQ(QVInitDecoder(codec, &format), QV_OK);
  std::vector<int16_t> pcm;
  int16_t frame[QV_FRAME_SAMPLES];
  for (size_t f = 0; f < coded.size() / QV_FRAME_BYTES; ++f) {
    uint32_t bytes = 0;
    // Order and duplicates in `lost` don't matter, and indices past the end are ignored.
    if (std::find(lost.begin(), lost.end(), f) != lost.end()) {
      EXPECT_EQ(QVConcealFrame(codec, frame, &bytes), QV_OK);
    } else {
      EXPECT_EQ(QVDecode(codec, &coded[f * QV_FRAME_BYTES], QV_FRAME_BYTES, frame, &bytes, 0),
                QV_OK);
    }
    EXPECT_EQ(bytes, QV_FRAME_PCM_BYTES);
    pcm.insert(pcm.end(), frame, frame + QV_FRAME_SAMPLES);
  }
  QVFreeDecoder(codec);
  QVCloseCodec(codec);
  return pcm;
}

GstBuffer* BufferOf(const void* bytes, size_t size) {
  // The bytes are copied, and the caller owns the returned reference.
  return size == 0 ? gst_buffer_new() : gst_buffer_new_memdup(bytes, size);
}

void AppendBytes(GstBuffer* buffer, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, out.data() + at, out.size() - at);
}

}  // namespace quorvel::gst_testing

// Flushing seeks through quorvelparse and quorveldec on a file, as players
// make them: in time and in bytes, accurate and to the key unit. After each
// the decoder gives what decoding the stream cut at the frame holding the
// position gives (clipped to the position when the seek is accurate), and
// its first buffer is stamped where the position says.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quorvel.h"
#include "tests/gst/gst_test_support.h"
#include "tests/support/test_signals.h"
#include "tests/tool/tool_test_files.h"

namespace {

using quorvel::gst_testing::AppendBytes;
using quorvel::gst_testing::InitGStreamer;
using quorvel::gst_testing::ReferenceDecode;
using quorvel::gst_testing::ReferenceEncode;
using quorvel::testing_support::Chirp;
using quorvel::tool::testing::PcmSamples;
using quorvel::tool::testing::ScratchDir;
using quorvel::tool::testing::WriteBytes;

constexpr GstClockTime kFrameTime = 20 * GST_MSECOND;
constexpr GstClockTime kSampleTime = GST_SECOND / 8000;
constexpr size_t kFrames = 150;

// What reaches the sink after the last flush, and the first stamp.
struct Received {
  std::vector<uint8_t> pcm;
  GstClockTime first_pts = GST_CLOCK_TIME_NONE;
};

GstPadProbeReturn Collect(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* received = static_cast<Received*>(data);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) *received = {};
  } else if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    if (received->pcm.empty()) received->first_pts = GST_BUFFER_PTS(buffer);
    AppendBytes(buffer, received->pcm);
  }
  return GST_PAD_PROBE_OK;
}

class SeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGStreamer();
    coded = ReferenceEncode(Chirp(8000, kFrames * QV_FRAME_SAMPLES), 8000);
    WriteBytes(dir / "in.qvl", coded);
    GError* error = nullptr;
    pipeline = gst_parse_launch(("filesrc location=" + dir / "in.qvl" +
                                 " ! quorvelparse ! quorveldec ! fakesink name=sink sync=false")
                                    .c_str(),
                                &error);
    ASSERT_NE(pipeline, nullptr) << error->message;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        Collect, &received, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    ASSERT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_ASYNC);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND),
              GST_STATE_CHANGE_SUCCESS);
  }
  void TearDown() override {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }

  // Seeks, plays to the end and returns what came after the flush.
  Received SeekAndPlay(GstFormat format, GstSeekFlags flags, gint64 position) {
    return Play(gst_element_seek_simple(
        pipeline, format, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | flags), position));
  }

  Received Play(bool sought) {
    EXPECT_TRUE(sought);
    EXPECT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND),
              GST_STATE_CHANGE_SUCCESS);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    EXPECT_NE(end, nullptr);
    if (end != nullptr) {
      EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
      gst_message_unref(end);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND);
    return received;
  }

  // The tool's samples for the stream cut at frame `first`.
  std::vector<int16_t> CutAt(size_t first) const {
    return ReferenceDecode(
        std::vector<uint8_t>(coded.begin() + first * QV_FRAME_BYTES, coded.end()));
  }

  ScratchDir dir;
  std::vector<uint8_t> coded;
  GstElement* pipeline = nullptr;
  Received received;
};

struct SeekKind {
  const char* name;
  GstFormat format;
  GstSeekFlags flags;
};

// 100 random positions, whole frames and the middle of frames, in every
// kind of seek, one after the other on one pipeline: the first frame
// decoded is the one holding the position, from a fresh decoder.
TEST_F(SeekTest, StartsAtTheFrameHoldingThePosition) {
  const SeekKind kinds[] = {
      {"time, accurate", GST_FORMAT_TIME, GST_SEEK_FLAG_ACCURATE},
      {"time, key unit", GST_FORMAT_TIME, GST_SEEK_FLAG_KEY_UNIT},
      {"time", GST_FORMAT_TIME, GST_SEEK_FLAG_NONE},
      {"bytes", GST_FORMAT_BYTES, GST_SEEK_FLAG_NONE},
      {"bytes, accurate", GST_FORMAT_BYTES, GST_SEEK_FLAG_ACCURATE},
  };
  std::mt19937 random(28);
  for (int round = 0; round < 20; ++round) {
    for (const SeekKind& kind : kinds) {
      const bool whole_frame = round % 2 == 0;
      const size_t frame = std::uniform_int_distribution<size_t>(1, kFrames - 2)(random);
      const gint64 into = whole_frame ? 0 : std::uniform_int_distribution<gint64>(1, 37)(random);
      const gint64 position =
          kind.format == GST_FORMAT_BYTES
              ? static_cast<gint64>(frame * QV_FRAME_BYTES) + into
              : static_cast<gint64>(frame * kFrameTime) + into * (kFrameTime / QV_FRAME_BYTES);
      SCOPED_TRACE(std::string(kind.name) + " to " + std::to_string(position));
      const Received got = SeekAndPlay(kind.format, kind.flags, position);
      const std::vector<int16_t> expected = CutAt(frame);
      const std::vector<int16_t> samples = PcmSamples(got.pcm);
      // Only an accurate seek in time clips the frame that holds it.
      const bool clipped = kind.format == GST_FORMAT_TIME && (kind.flags & GST_SEEK_FLAG_ACCURATE);
      const size_t cut =
          clipped ? static_cast<size_t>((position - frame * kFrameTime) / kSampleTime) : 0;
      ASSERT_GE(expected.size(), cut);
      EXPECT_TRUE(samples ==
                  std::vector<int16_t>(expected.begin() + static_cast<long>(cut), expected.end()))
          << samples.size() << " samples, expected " << expected.size() - cut;
      EXPECT_EQ(got.first_pts, clipped ? static_cast<GstClockTime>(position) : frame * kFrameTime);
    }
  }
}

// Played backwards from 1 s to the start: every frame comes out, once.
TEST_F(SeekTest, PlaysBackwards) {
  const Received got =
      Play(gst_element_seek(pipeline, -1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                            0, GST_SEEK_TYPE_SET, static_cast<gint64>(GST_SECOND)));
  EXPECT_EQ(got.pcm.size(), 50 * QV_FRAME_PCM_BYTES);
}

}  // namespace

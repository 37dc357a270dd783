// Random event scripts through the parser, the decoder and both chained, in
// GstHarness: buffers of any size, stamp, offset and flags, gap events,
// flushes, segments in time and bytes at any rate, caps taken and refused,
// and ends of stream, in any order. GLib's criticals and warnings abort the
// run (as G_DEBUG=fatal-criticals would), so the elements must get through
// every script without one, without a crash and, under valgrind, without
// an invalid access or a leak. QUORVEL_GST_SCRIPTS sets the number of
// scripts per element (default 300).
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "quorvel.h"
#include "tests/gst/gst_test_support.h"
#include "tests/support/test_signals.h"

namespace {

using quorvel::gst_testing::BufferOf;
using quorvel::gst_testing::ReferenceEncode;
using quorvel::testing_support::Chirp;

constexpr GstClockTime kFrameTime = 20 * GST_MSECOND;

int ScriptCount() {
  const char* count = std::getenv("QUORVEL_GST_SCRIPTS");
  return count != nullptr ? std::atoi(count) : 300;
}

struct Chain {
  const char* name;
  const char* description;
  bool takes_framed;  // the first element takes whole frames, not a byte stream
};

void PrintTo(const Chain& value, std::ostream* out) { *out << value.name; }

class EventScriptTest
    : public quorvel::gst_testing::FatalLogFixture<::testing::TestWithParam<Chain>> {};

// Everything the harness holds, dropped.
void Drain(GstHarness* h) {
  while (GstBuffer* buffer = gst_harness_try_pull(h)) gst_buffer_unref(buffer);
  while (GstEvent* event = gst_harness_try_pull_event(h)) gst_event_unref(event);
  while (GstEvent* event = gst_harness_try_pull_upstream_event(h)) gst_event_unref(event);
}

class Script {
 public:
  Script(uint32_t seed, const Chain& chain, const std::vector<uint8_t>& coded)
      : random_(seed), chain_(chain), coded_(coded) {}

  void Run(GstHarness* h) {
    const int steps = Pick(5, 60);
    for (int step = 0; step < steps; ++step) {
      switch (Pick(0, 11)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
          // Data after a flush needs a segment first: its absence is the
          // sender's fault, which GStreamer itself reports.
          if (segment_pending_) gst_harness_push_event(h, RandomSegment());
          segment_pending_ = false;
          gst_harness_push(h, RandomBuffer());
          break;
        case 5: {
          // A gap needs a time; its duration may be unknown.
          const GstClockTime time = RandomTime();
          gst_harness_push_event(
              h, gst_event_new_gap(GST_CLOCK_TIME_IS_VALID(time) ? time : 0, RandomDuration()));
        } break;
        case 6:
          gst_harness_push_event(h, gst_event_new_flush_start());
          gst_harness_push_event(h, gst_event_new_flush_stop(Pick(0, 1) == 1));
          segment_pending_ = true;
          break;
        case 7:
        case 8:
          gst_harness_push_event(h, RandomSegment());
          segment_pending_ = false;
          break;
        case 9: {
          // Pushed as an event: the harness's own setter insists on
          // caps being taken.
          GstCaps* caps = gst_caps_from_string(RandomCaps());
          gst_harness_push_event(h, gst_event_new_caps(caps));
          gst_caps_unref(caps);
          break;
        }
        case 10:
          gst_harness_push_event(h, gst_event_new_eos());
          break;
        default:
          gst_harness_push_event(h, gst_event_new_stream_start("script"));
          segment_pending_ = true;
          break;
      }
      Drain(h);
    }
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  GstClockTime RandomTime() {
    switch (Pick(0, 4)) {
      case 0:
        return GST_CLOCK_TIME_NONE;
      case 1:
        return 0;
      case 2:
        return static_cast<GstClockTime>(Pick(0, 200)) * kFrameTime;
      default:
        return static_cast<GstClockTime>(Pick(0, 1 << 30)) * 13;
    }
  }

  GstClockTime RandomDuration() {
    switch (Pick(0, 4)) {
      case 0:
        return GST_CLOCK_TIME_NONE;
      case 1:
        return 0;
      case 2:
        return static_cast<GstClockTime>(Pick(1, 120)) * kFrameTime;
      default:
        return static_cast<GstClockTime>(Pick(1, 1 << 30));
    }
  }

  GstBuffer* RandomBuffer() {
    static const size_t kSizes[] = {0, 1, 2, 37, 38, 39, 75, 76, 77, 190};
    const size_t size = Pick(0, 3) == 0 ? static_cast<size_t>(Pick(0, 400))
                                        : kSizes[Pick(0, std::size(kSizes) - 1)];
    const size_t at = static_cast<size_t>(Pick(0, static_cast<int>(coded_.size() - 400)));
    GstBuffer* buffer = BufferOf(&coded_[at], size);
    if (Pick(0, 2) > 0) GST_BUFFER_PTS(buffer) = RandomTime();
    if (Pick(0, 2) > 0) GST_BUFFER_DURATION(buffer) = RandomDuration();
    if (Pick(0, 2) == 0) GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(Pick(0, 100000));
    static const GstBufferFlags kFlags[] = {GST_BUFFER_FLAG_DISCONT,   GST_BUFFER_FLAG_GAP,
                                            GST_BUFFER_FLAG_RESYNC,    GST_BUFFER_FLAG_HEADER,
                                            GST_BUFFER_FLAG_DROPPABLE, GST_BUFFER_FLAG_DELTA_UNIT,
                                            GST_BUFFER_FLAG_MARKER,    GST_BUFFER_FLAG_CORRUPTED};
    for (const GstBufferFlags flag : kFlags) {
      if (Pick(0, 5) == 0) GST_BUFFER_FLAG_SET(buffer, flag);
    }
    return buffer;
  }

  GstEvent* RandomSegment() {
    static const double kRates[] = {1.0, 1.0, -1.0, 0.5, 2.0, -2.0, 0.01};
    GstSegment segment;
    gst_segment_init(&segment, Pick(0, 2) == 0 ? GST_FORMAT_BYTES : GST_FORMAT_TIME);
    segment.rate = kRates[Pick(0, std::size(kRates) - 1)];
    if (Pick(0, 1) == 1) segment.applied_rate = kRates[Pick(0, std::size(kRates) - 1)];
    const guint64 unit = segment.format == GST_FORMAT_BYTES ? 1 : GST_MSECOND;
    segment.start = static_cast<guint64>(Pick(0, 5000)) * unit;
    segment.time = segment.start;
    segment.position = segment.start;
    if (Pick(0, 1) == 1) segment.stop = segment.start + static_cast<guint64>(Pick(0, 5000)) * unit;
    return gst_event_new_segment(&segment);
  }

  const char* RandomCaps() {
    switch (Pick(0, 3)) {
      case 0:
        return "audio/x-quorvel, rate=(int)16000, channels=(int)1, framed=(boolean)true";
      case 1:
        return "audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1";
      default:
        return chain_.takes_framed
                   ? "audio/x-quorvel, rate=(int)8000, channels=(int)1, framed=(boolean)true"
                   : "audio/x-quorvel";
    }
  }

  std::mt19937 random_;
  bool segment_pending_ = false;
  const Chain& chain_;
  const std::vector<uint8_t>& coded_;
};

TEST_P(EventScriptTest, RunsEveryScriptWithoutACritical) {
  const Chain& chain = GetParam();
  const std::vector<uint8_t> coded = ReferenceEncode(Chirp(8000, 8000), 8000);
  const int scripts = ScriptCount();
  for (int seed = 1; seed <= scripts; ++seed) {
    SCOPED_TRACE("script " + std::to_string(seed));
    GstHarness* h = gst_harness_new_parse(chain.description);
    gst_harness_set_src_caps_str(
        h, chain.takes_framed
               ? "audio/x-quorvel, rate=(int)8000, channels=(int)1, framed=(boolean)true"
               : "audio/x-quorvel");
    Script(static_cast<uint32_t>(seed), chain, coded).Run(h);
    gst_harness_teardown(h);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Elements, EventScriptTest,
    ::testing::Values(Chain{"Parser", "quorvelparse", false}, Chain{"Decoder", "quorveldec", true},
                      Chain{"ParserAndDecoder", "quorvelparse ! quorveldec", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The RTP payload format. In GstHarness: the payloader's marker bit and RTP
// times, and the depayloader splitting packets and losses into frames. Over
// real UDP on 127.0.0.1: a sender pipeline (quorvelparse ! rtpquorvelpay !
// udpsink, in real time) and a receiver (udpsrc ! rtpjitterbuffer !
// rtpquorveldepay ! quorveldec). Without loss the receiver writes the
// tool's samples; with packets dropped at chosen sequence numbers it writes
// what the tool writes with their frames lost; with packets reordered it is
// as if they were not, and a packet later than the jitter buffer waits for
// counts as lost. The sender's packets are checked on the way: whole
// frames, the marker bit on the first, RTP timestamps 160 a frame.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "quorvel.h"
#include "tests/gst/gst_test_support.h"
#include "tests/support/test_signals.h"
#include "tests/tool/cli_harness.h"
#include "tests/tool/tool_test_files.h"

namespace {

using quorvel::gst_testing::BufferOf;
using quorvel::gst_testing::InitGStreamer;
using quorvel::gst_testing::ReferenceEncode;
using quorvel::testing_support::Chirp;
using quorvel::tool::testing::ReadBytes;
using quorvel::tool::testing::RunShell;
using quorvel::tool::testing::ScratchDir;
using quorvel::tool::testing::ShellResult;
using quorvel::tool::testing::WriteBytes;

constexpr size_t kFrames = 100;

constexpr GstClockTime kFrameTime = 20 * GST_MSECOND;
const char kFramedCaps[] = "audio/x-quorvel, rate=(int)8000, channels=(int)1, framed=(boolean)true";
const char kRtpCaps[] =
    "application/x-rtp, media=(string)audio, clock-rate=(int)8000, "
    "encoding-name=(string)QUORVEL, payload=(int)96";

// Frame k of a coded chirp as one buffer stamped with its own time.
GstBuffer* Frame(const std::vector<uint8_t>& coded, size_t k, bool discont = false) {
  GstBuffer* buffer = BufferOf(&coded[k * QV_FRAME_BYTES], QV_FRAME_BYTES);
  GST_BUFFER_PTS(buffer) = k * kFrameTime;
  GST_BUFFER_DURATION(buffer) = kFrameTime;
  if (discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  return buffer;
}

// The marker bit starts each talkspurt: the first packet and the first
// after a gap, not a discontinuity without one. The RTP time advances 160 a
// frame, and across the gap by the frames it holds.
TEST(RtpPayloaderTest, MarksEachTalkspurt) {
  InitGStreamer();
  const std::vector<uint8_t> coded = ReferenceEncode(Chirp(8000, 8000), 8000);
  GstHarness* h = gst_harness_new("rtpquorvelpay");
  gst_harness_set_src_caps_str(h, kFramedCaps);
  for (const size_t k : {0, 1, 2, 3, 6, 7}) {
    ASSERT_EQ(gst_harness_push(h, Frame(coded, k, k == 3)), GST_FLOW_OK);
  }
  std::vector<bool> markers;
  std::vector<guint32> steps;
  guint32 last = 0;
  while (GstBuffer* packet = gst_harness_try_pull(h)) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    ASSERT_TRUE(gst_rtp_buffer_map(packet, GST_MAP_READ, &rtp));
    markers.push_back(gst_rtp_buffer_get_marker(&rtp));
    if (!markers.empty() && markers.size() > 1) {
      steps.push_back(gst_rtp_buffer_get_timestamp(&rtp) - last);
    }
    last = gst_rtp_buffer_get_timestamp(&rtp);
    EXPECT_EQ(gst_rtp_buffer_get_payload_len(&rtp), QV_FRAME_BYTES);
    EXPECT_EQ(gst_rtp_buffer_get_payload_type(&rtp), 96);
    gst_rtp_buffer_unmap(&rtp);
    gst_buffer_unref(packet);
  }
  EXPECT_EQ(markers, (std::vector<bool>{true, false, false, false, true, false}));
  EXPECT_EQ(steps, (std::vector<guint32>{160, 160, 160, 480, 160}));
  gst_harness_teardown(h);
}

// A packet of three frames gives three buffers 20 ms apart; a lost packet
// of two frames' time gives two gaps of one frame; a payload that is not
// whole frames gives nothing.
TEST(RtpDepayloaderTest, SplitsPacketsAndLossesIntoFrames) {
  InitGStreamer();
  const std::vector<uint8_t> coded = ReferenceEncode(Chirp(8000, 8000), 8000);
  GstHarness* h = gst_harness_new("rtpquorveldepay");
  gst_harness_set_src_caps_str(h, kRtpCaps);
  const auto packet = [&](guint16 seq, size_t first, size_t bytes) {
    GstBuffer* buffer = gst_rtp_buffer_new_allocate(static_cast<guint>(bytes), 0, 0);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
    gst_rtp_buffer_set_seq(&rtp, seq);
    gst_rtp_buffer_set_timestamp(&rtp, static_cast<guint32>(first * 160));
    gst_rtp_buffer_set_payload_type(&rtp, 96);
    std::copy_n(&coded[first * QV_FRAME_BYTES], bytes,
                static_cast<uint8_t*>(gst_rtp_buffer_get_payload(&rtp)));
    gst_rtp_buffer_unmap(&rtp);
    GST_BUFFER_PTS(buffer) = first * kFrameTime;
    return buffer;
  };
  ASSERT_EQ(gst_harness_push(h, packet(1, 0, 3 * QV_FRAME_BYTES)), GST_FLOW_OK);
  gst_harness_push_event(
      h, gst_event_new_custom(
             GST_EVENT_CUSTOM_DOWNSTREAM,
             gst_structure_new("GstRTPPacketLost", "seqnum", G_TYPE_UINT, 2u, "timestamp",
                               G_TYPE_UINT64, 3 * kFrameTime, "duration", G_TYPE_UINT64,
                               2 * kFrameTime, "retry", G_TYPE_UINT, 0u, nullptr)));
  ASSERT_EQ(gst_harness_push(h, packet(3, 5, QV_FRAME_BYTES + 1)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h, packet(4, 5, QV_FRAME_BYTES)), GST_FLOW_OK);
  std::vector<GstClockTime> frames;
  while (GstBuffer* frame = gst_harness_try_pull(h)) {
    EXPECT_EQ(gst_buffer_get_size(frame), QV_FRAME_BYTES);
    frames.push_back(GST_BUFFER_PTS(frame));
    gst_buffer_unref(frame);
  }
  EXPECT_EQ(frames, (std::vector<GstClockTime>{0, kFrameTime, 2 * kFrameTime, 5 * kFrameTime}));
  std::vector<GstClockTime> gaps;
  while (GstEvent* event = gst_harness_try_pull_event(h)) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_GAP) {
      GstClockTime time = 0;
      GstClockTime duration = 0;
      gst_event_parse_gap(event, &time, &duration);
      EXPECT_EQ(duration, kFrameTime);
      gaps.push_back(time);
    }
    gst_event_unref(event);
  }
  EXPECT_EQ(gaps, (std::vector<GstClockTime>{3 * kFrameTime, 4 * kFrameTime}));
  gst_harness_teardown(h);
}

struct Route {
  const char* name;
  guint frames_per_packet;
  std::set<guint> dropped;         // packets dropped, counted from 0
  std::map<guint, guint> delayed;  // packet held back, and sent just before this one
  const char* lost;                // the frames the receiver misses, as the tool's --lost
};

void PrintTo(const Route& value, std::ostream* out) { *out << value.name; }

// What the sender's probe saw, and which packets it dropped.
struct Sent {
  const Route* route = nullptr;
  guint packets = 0;
  guint16 first_seq = 0;
  guint32 first_time = 0;
  guint32 last_time = 0;
  guint bad_payloads = 0;
  guint markers_after_first = 0;
  bool first_marked = false;
  guint8 payload_type = 0;
  // Packets held back: sent again just before the packet of this index.
  std::multimap<guint, GstBuffer*> held;
  bool resending = false;
};

GstPadProbeReturn WatchAndDrop(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* sent = static_cast<Sent*>(data);
  if (sent->resending) return GST_PAD_PROBE_OK;
  // Held packets due before this one go first, late.
  const auto due = sent->held.equal_range(sent->packets);
  for (auto it = due.first; it != due.second; ++it) {
    sent->resending = true;
    gst_pad_push(pad, it->second);
    sent->resending = false;
  }
  sent->held.erase(due.first, due.second);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
    return GST_PAD_PROBE_OK;
  }
  const guint index = sent->packets++;
  const guint32 time = gst_rtp_buffer_get_timestamp(&rtp);
  if (index == 0) {
    sent->first_seq = gst_rtp_buffer_get_seq(&rtp);
    sent->first_time = time;
    sent->first_marked = gst_rtp_buffer_get_marker(&rtp);
    sent->payload_type = gst_rtp_buffer_get_payload_type(&rtp);
  } else {
    if (gst_rtp_buffer_get_marker(&rtp)) ++sent->markers_after_first;
    if (time - sent->last_time != 160 * sent->route->frames_per_packet) ++sent->bad_payloads;
  }
  if (gst_rtp_buffer_get_seq(&rtp) != static_cast<guint16>(sent->first_seq + index) ||
      gst_rtp_buffer_get_payload_len(&rtp) != QV_FRAME_BYTES * sent->route->frames_per_packet) {
    ++sent->bad_payloads;
  }
  sent->last_time = time;
  gst_rtp_buffer_unmap(&rtp);
  const auto delayed = sent->route->delayed.find(index);
  if (delayed != sent->route->delayed.end()) {
    sent->held.emplace(delayed->second, gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info)));
    return GST_PAD_PROBE_DROP;
  }
  return sent->route->dropped.count(index) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// Waits for the end of the stream (or an error) on `element`'s bus.
void WaitForEos(GstElement* element) {
  GstBus* bus = gst_element_get_bus(element);
  GstMessage* end = gst_bus_timed_pop_filtered(
      bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
  gst_message_unref(end);
  gst_object_unref(bus);
}

GstElement* Launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_NE(pipeline, nullptr) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  return pipeline;
}

class RtpTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    InitGStreamer();
    WriteBytes(dir / "in.qvl", ReferenceEncode(Chirp(8000, kFrames * QV_FRAME_SAMPLES), 8000));
  }

  // Sends in.qvl over the route and returns what the receiver wrote.
  std::vector<uint8_t> Receive(const Route& route, Sent& sent) {
    GstElement* receiver = Launch(
        "udpsrc name=src address=127.0.0.1 port=0 caps=\"application/x-rtp, media=audio, "
        "clock-rate=8000, encoding-name=QUORVEL, payload=96\" ! rtpjitterbuffer latency=200 "
        "do-lost=true ! rtpquorveldepay ! quorveldec ! filesink location=" +
        dir / "out.raw");
    // Live: it starts without waiting for data, its port bound.
    EXPECT_EQ(gst_element_set_state(receiver, GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
    GstElement* src = gst_bin_get_by_name(GST_BIN(receiver), "src");
    gint port = 0;
    g_object_get(src, "port", &port, nullptr);
    gst_object_unref(src);
    EXPECT_NE(port, 0);
    EXPECT_NE(gst_element_set_state(receiver, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    const guint64 ptime = route.frames_per_packet * 20 * GST_MSECOND;
    GstElement* sender =
        Launch("filesrc location=" + dir / "in.qvl" +
               " ! quorvelparse ! rtpquorvelpay name=pay min-ptime=" + std::to_string(ptime) +
               " max-ptime=" + std::to_string(ptime) +
               " ! udpsink host=127.0.0.1 port=" + std::to_string(port));
    GstElement* pay = gst_bin_get_by_name(GST_BIN(sender), "pay");
    GstPad* pad = gst_element_get_static_pad(pay, "src");
    sent.route = &route;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, WatchAndDrop, &sent, nullptr);
    gst_object_unref(pad);
    gst_object_unref(pay);
    EXPECT_NE(gst_element_set_state(sender, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    WaitForEos(sender);
    gst_element_set_state(sender, GST_STATE_NULL);
    gst_object_unref(sender);

    // Past the jitter buffer's latency and the longest delay: all is in.
    g_usleep(700 * G_TIME_SPAN_MILLISECOND);
    gst_element_send_event(receiver, gst_event_new_eos());
    WaitForEos(receiver);
    gst_element_set_state(receiver, GST_STATE_NULL);
    gst_object_unref(receiver);
    return ReadBytes(dir / "out.raw");
  }

  ScratchDir dir;
};

TEST_P(RtpTest, GivesTheToolsSamples) {
  const Route& route = GetParam();
  Sent sent;
  const std::vector<uint8_t> received = Receive(route, sent);
  EXPECT_EQ(sent.packets, kFrames / route.frames_per_packet);
  EXPECT_EQ(sent.bad_payloads, 0u);
  EXPECT_TRUE(sent.first_marked);
  EXPECT_EQ(sent.markers_after_first, 0u);
  EXPECT_GE(sent.payload_type, 96);
  EXPECT_EQ(sent.last_time - sent.first_time, 160 * (kFrames - route.frames_per_packet));

  const std::string lost = *route.lost == '\0' ? "" : std::string(" --lost ") + route.lost;
  const ShellResult run =
      RunShell("\"$QUORVEL\" decode -q" + lost + " in.qvl tool.raw", dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(received, ReadBytes(dir / "tool.raw"));
}

// Packet 10 (or 20) held back past the jitter buffer's latency of 200 ms
// arrives after its loss was concealed and is dropped; packets held back
// by two or three packets are put back in order.
INSTANTIATE_TEST_SUITE_P(
    Routes, RtpTest,
    ::testing::Values(Route{"OneFramePerPacket", 1, {}, {}, ""},
                      Route{"OneFramePerPacketLosingThree", 1, {10, 11, 40}, {}, "10-11,40"},
                      Route{"TwoFramesPerPacketLosingTwo", 2, {5, 20}, {}, "10-11,40-41"},
                      Route{"ReorderedAndLate", 1, {}, {{5, 8}, {10, 30}, {60, 62}}, "10"},
                      Route{"ReorderedAndLateTwoFrames", 2, {}, {{5, 7}, {20, 32}}, "40-41"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

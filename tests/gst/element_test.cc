// The three elements in GstHarness: caps negotiation at each input rate and
// the caps they refuse, the encoder's bytes, timestamps, latency and EOS
// padding, the decoder through the parser fed in pieces, a discontinuity
// and a flush, and the parser's trailing-bytes warning and seeking.
#include <gst/audio/audio.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quorvel.h"
#include "tests/gst/gst_test_support.h"
#include "tests/support/recovery_bounds.h"
#include "tests/support/test_signals.h"
#include "tests/tool/tool_test_files.h"

namespace {

using quorvel::gst_testing::AppendBytes;
using quorvel::gst_testing::BufferOf;
using quorvel::gst_testing::InitGStreamer;
using quorvel::gst_testing::ReferenceDecode;
using quorvel::gst_testing::ReferenceDecodeWithLoss;
using quorvel::gst_testing::ReferenceEncode;
using quorvel::testing_support::Chirp;
using quorvel::tool::testing::PcmSamples;

constexpr GstClockTime kFrameTime = 20 * GST_MSECOND;
const char kFramedCaps[] = "audio/x-quorvel, rate=(int)8000, channels=(int)1, framed=(boolean)true";

std::string RawCaps(uint32_t rate, const char* format = "S16LE", int channels = 1) {
  return "audio/x-raw, format=(string)" + std::string(format) +
         ", layout=(string)interleaved, rate=(int)" + std::to_string(rate) + ", channels=(int)" +
         std::to_string(channels);
}

GstClockTime SampleTime(uint64_t samples, uint32_t rate) {
  return gst_util_uint64_scale_int(samples, GST_SECOND, static_cast<gint>(rate));
}

// Every buffer that came out of the harness.
std::vector<GstBuffer*> PullAll(GstHarness* h) {
  std::vector<GstBuffer*> out;
  while (GstBuffer* buffer = gst_harness_try_pull(h)) out.push_back(buffer);
  return out;
}

void Release(std::vector<GstBuffer*>& buffers) {
  for (GstBuffer* buffer : buffers) gst_buffer_unref(buffer);
  buffers.clear();
}

std::vector<uint8_t> Concatenate(const std::vector<GstBuffer*>& buffers) {
  std::vector<uint8_t> bytes;
  for (GstBuffer* buffer : buffers) AppendBytes(buffer, bytes);
  return bytes;
}

bool SinkCapsAre(GstHarness* h, const char* expected) {
  GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
  GstCaps* want = gst_caps_from_string(expected);
  const bool same = caps != nullptr && gst_caps_is_equal(caps, want);
  if (caps != nullptr) gst_caps_unref(caps);
  gst_caps_unref(want);
  return same;
}

// Pushes `pcm` in buffers of `chunk` samples stamped from time 0, then EOS.
void PushPcm(GstHarness* h, const std::vector<int16_t>& pcm, uint32_t rate, size_t chunk) {
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    const size_t take = std::min(chunk, pcm.size() - at);
    GstBuffer* buffer = BufferOf(&pcm[at], take * sizeof(int16_t));
    GST_BUFFER_PTS(buffer) = SampleTime(at, rate);
    GST_BUFFER_DURATION(buffer) = SampleTime(at + take, rate) - SampleTime(at, rate);
    ASSERT_EQ(gst_harness_push(h, buffer), GST_FLOW_OK);
  }
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
}

struct Rate {
  uint32_t rate;
  uint32_t inputSamplesPerFrame;
};

class EncoderRateTest : public ::testing::TestWithParam<Rate> {
 protected:
  void SetUp() override {
    InitGStreamer();
    h = gst_harness_new("quorvelenc");
    gst_harness_set_src_caps_str(h, RawCaps(GetParam().rate).c_str());
  }
  void TearDown() override { gst_harness_teardown(h); }
  GstHarness* h = nullptr;
};

// 1.3 s in buffers of 1000 samples, which no frame size divides: the coded
// stream is the library's, the last frame padded, every buffer one frame.
TEST_P(EncoderRateTest, EncodesLikeTheLibrary) {
  const Rate r = GetParam();
  const std::vector<int16_t> pcm = Chirp(r.rate, r.rate * 13 / 10);
  PushPcm(h, pcm, r.rate, 1000);
  std::vector<GstBuffer*> out = PullAll(h);
  EXPECT_TRUE(SinkCapsAre(h, kFramedCaps));
  const size_t frames = (pcm.size() + r.inputSamplesPerFrame - 1) / r.inputSamplesPerFrame;
  ASSERT_EQ(out.size(), frames);
  for (GstBuffer* buffer : out) EXPECT_EQ(gst_buffer_get_size(buffer), QV_FRAME_BYTES);
  EXPECT_EQ(Concatenate(out), ReferenceEncode(pcm, r.rate));
  Release(out);
}

// Frame k starts at input sample k * N and lasts N samples, the padded last
// frame included: it decodes to a whole frame.
TEST_P(EncoderRateTest, StampsEachFrameWithTheInputItCodes) {
  const Rate r = GetParam();
  const std::vector<int16_t> pcm = Chirp(r.rate, r.inputSamplesPerFrame * 7 + 3);
  PushPcm(h, pcm, r.rate, 333);
  std::vector<GstBuffer*> out = PullAll(h);
  ASSERT_EQ(out.size(), 8u);
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_EQ(GST_BUFFER_PTS(out[k]), SampleTime(k * r.inputSamplesPerFrame, r.rate));
    EXPECT_NEAR(static_cast<double>(GST_BUFFER_DURATION(out[k])),
                static_cast<double>(SampleTime(r.inputSamplesPerFrame, r.rate)), 1.0);
  }
  Release(out);
}

TEST_P(EncoderRateTest, ReportsOneFrameOfLatency) {
  const Rate r = GetParam();
  PushPcm(h, Chirp(r.rate, r.inputSamplesPerFrame), r.rate, r.inputSamplesPerFrame);
  GstClockTime min = 0;
  GstClockTime max = 0;
  gst_audio_encoder_get_latency(GST_AUDIO_ENCODER(h->element), &min, &max);
  EXPECT_EQ(min, SampleTime(r.inputSamplesPerFrame, r.rate));
  EXPECT_EQ(max, min);
}

// Streams that end short of a frame, just at one and just past one: every
// input sample is coded, padded with silence as the library's caller pads.
TEST_P(EncoderRateTest, PadsTheLastFrameAtEndOfStream) {
  const Rate r = GetParam();
  const uint32_t n = r.inputSamplesPerFrame;
  for (const uint32_t count : {1u, n - 1, n, n + 1}) {
    SCOPED_TRACE(std::to_string(count) + " samples");
    GstHarness* one = gst_harness_new("quorvelenc");
    gst_harness_set_src_caps_str(one, RawCaps(r.rate).c_str());
    const std::vector<int16_t> pcm = Chirp(r.rate, count);
    PushPcm(one, pcm, r.rate, count);
    std::vector<GstBuffer*> out = PullAll(one);
    EXPECT_EQ(out.size(), (count + n - 1) / n);
    EXPECT_EQ(Concatenate(out), ReferenceEncode(pcm, r.rate));
    Release(out);
    gst_harness_teardown(one);
  }
}

// New caps mid-stream: what came before is coded to its end, padded, and
// what follows is coded by a fresh encoder at the new rate.
TEST_P(EncoderRateTest, NewCapsStartANewStream) {
  const Rate r = GetParam();
  const uint32_t next = r.rate == 8000 ? 44100 : 8000;
  const std::vector<int16_t> first = Chirp(r.rate, r.inputSamplesPerFrame * 5 / 2);
  const std::vector<int16_t> second = Chirp(next, next / 2);
  ASSERT_EQ(gst_harness_push(h, BufferOf(first.data(), first.size() * sizeof(int16_t))),
            GST_FLOW_OK);
  gst_harness_set_src_caps_str(h, RawCaps(next).c_str());
  PushPcm(h, second, next, 1000);
  std::vector<GstBuffer*> out = PullAll(h);
  std::vector<uint8_t> expected = ReferenceEncode(first, r.rate);
  const std::vector<uint8_t> then = ReferenceEncode(second, next);
  expected.insert(expected.end(), then.begin(), then.end());
  EXPECT_EQ(Concatenate(out), expected);
  Release(out);
}

INSTANTIATE_TEST_SUITE_P(Rates, EncoderRateTest,
                         ::testing::Values(Rate{8000, 160}, Rate{11025, 220}, Rate{22050, 440},
                                           Rate{44100, 880}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

struct RefusedCaps {
  const char* name;
  const char* element;
  std::string caps;
};

class RefusedCapsTest : public ::testing::TestWithParam<RefusedCaps> {};

// Refused at the sink pad, and a stream sent anyway is not negotiated.
TEST_P(RefusedCapsTest, IsRefused) {
  InitGStreamer();
  const RefusedCaps& c = GetParam();
  GstHarness* h = gst_harness_new(c.element);
  GstCaps* caps = gst_caps_from_string(c.caps.c_str());
  GstPad* sink = gst_element_get_static_pad(h->element, "sink");
  EXPECT_FALSE(gst_pad_query_accept_caps(sink, caps));
  gst_object_unref(sink);
  gst_harness_set_src_caps(h, caps);
  const int16_t pcm[400] = {};
  EXPECT_EQ(gst_harness_push(h, BufferOf(pcm, sizeof pcm)), GST_FLOW_NOT_NEGOTIATED);
  gst_harness_teardown(h);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, RefusedCapsTest,
    ::testing::Values(RefusedCaps{"Rate16000", "quorvelenc", RawCaps(16000)},
                      RefusedCaps{"Stereo", "quorvelenc", RawCaps(8000, "S16LE", 2)},
                      RefusedCaps{"S32", "quorvelenc", RawCaps(8000, "S32LE")},
                      RefusedCaps{"BigEndian", "quorvelenc", RawCaps(8000, "S16BE")},
                      RefusedCaps{"DecoderRate16000", "quorveldec",
                                  "audio/x-quorvel, rate=(int)16000, channels=(int)1, "
                                  "framed=(boolean)true"},
                      RefusedCaps{"DecoderUnframed", "quorveldec",
                                  "audio/x-quorvel, rate=(int)8000, channels=(int)1, "
                                  "framed=(boolean)false"}),
    [](const auto& info) { return std::string(info.param.name); });

// One second of coded chirp: 50 frames.
std::vector<uint8_t> CodedChirp() {
  static const std::vector<uint8_t> coded = ReferenceEncode(Chirp(8000, 8000), 8000);
  return coded;
}

// Caps for a coded byte stream and a segment in bytes, as a file source
// sends them.
void StartByteStream(GstHarness* h) {
  gst_harness_set_src_caps_str(h, "audio/x-quorvel");
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_BYTES);
  gst_harness_push_event(h, gst_event_new_segment(&segment));
}

class ParsedDecodingTest : public ::testing::TestWithParam<size_t> {};

// An unframed stream cut into pieces that are not frames: the parser
// rebuilds the frames, and the decoder gives the library's samples with
// timestamps that run on from 0 without a gap.
TEST_P(ParsedDecodingTest, DecodesLikeTheLibrary) {
  InitGStreamer();
  const size_t piece = GetParam();
  const std::vector<uint8_t> coded = CodedChirp();
  GstHarness* h = gst_harness_new_parse("quorvelparse ! quorveldec");
  StartByteStream(h);
  for (size_t at = 0; at < coded.size(); at += piece) {
    ASSERT_EQ(gst_harness_push(h, BufferOf(&coded[at], std::min(piece, coded.size() - at))),
              GST_FLOW_OK);
  }
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  EXPECT_TRUE(SinkCapsAre(h,
                          "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                          "rate=(int)8000, channels=(int)1"));
  EXPECT_EQ(PcmSamples(Concatenate(out)), ReferenceDecode(coded));
  GstClockTime next = 0;
  for (GstBuffer* buffer : out) {
    EXPECT_EQ(GST_BUFFER_PTS(buffer), next);
    next += GST_BUFFER_DURATION(buffer);
  }
  EXPECT_EQ(next, 50 * kFrameTime);
  Release(out);
  gst_harness_teardown(h);
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, ParsedDecodingTest, ::testing::Values(1, 39, 1000),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGStreamer();
    h = gst_harness_new("quorveldec");
    gst_harness_set_src_caps_str(h, kFramedCaps);
  }
  void TearDown() override { gst_harness_teardown(h); }

  // Frames [first, first + count) of `coded` as one buffer stamped with
  // their own time.
  void PushFrames(const std::vector<uint8_t>& coded, size_t first, size_t count,
                  bool discont = false) {
    GstBuffer* buffer = BufferOf(&coded[first * QV_FRAME_BYTES], count * QV_FRAME_BYTES);
    GST_BUFFER_PTS(buffer) = first * kFrameTime;
    GST_BUFFER_DURATION(buffer) = count * kFrameTime;
    if (discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    ASSERT_EQ(gst_harness_push(h, buffer), GST_FLOW_OK);
  }

  GstHarness* h = nullptr;
};

// A seek flushes the decoder: what follows decodes as a stream that starts
// there would.
TEST_F(DecoderTest, FlushStartsTheStreamAgain) {
  const std::vector<uint8_t> coded = CodedChirp();
  PushFrames(coded, 0, 20);
  std::vector<GstBuffer*> before = PullAll(h);
  Release(before);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_start()));
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&segment)));
  PushFrames(coded, 20, 30);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> after = PullAll(h);
  const std::vector<uint8_t> rest(coded.begin() + 20 * QV_FRAME_BYTES, coded.end());
  EXPECT_EQ(PcmSamples(Concatenate(after)), ReferenceDecode(rest));
  Release(after);
}

enum class Loss { kLaterTimestamp, kGapEvent };

struct LossCase {
  const char* name;
  Loss signalled;
  size_t lost;       // frames that did not arrive after frame 20
  size_t concealed;  // frames put in their place
};

class DecoderLossTest : public DecoderTest, public ::testing::WithParamInterface<LossCase> {};

// Frames lost after frame 20, told by a buffer stamped later than the end
// of the last or by a gap event: the decoder conceals them in their place
// (at most one second of them), stamped with the time of the loss, and
// decodes on from there.
TEST_P(DecoderLossTest, ConcealsTheLostFrames) {
  const LossCase& c = GetParam();
  const std::vector<uint8_t> coded = ReferenceEncode(Chirp(8000, 3 * 8000), 8000);
  const size_t resume = 20 + c.lost;
  PushFrames(coded, 0, 20);
  if (c.signalled == Loss::kGapEvent) {
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_gap(20 * kFrameTime, c.lost * kFrameTime)));
  }
  PushFrames(coded, resume, coded.size() / QV_FRAME_BYTES - resume, true);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(GST_BUFFER_PTS(out[1]), 20 * kFrameTime);
  EXPECT_EQ(GST_BUFFER_DURATION(out[1]), c.concealed * kFrameTime);
  EXPECT_EQ(GST_BUFFER_PTS(out[2]), resume * kFrameTime);
  EXPECT_EQ(PcmSamples(Concatenate(out)), ReferenceDecodeWithLoss(coded, 20, c.lost, c.concealed));
  Release(out);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, DecoderLossTest,
    ::testing::Values(LossCase{"OneFrameByTimestamp", Loss::kLaterTimestamp, 1, 1},
                      LossCase{"FiveFramesByTimestamp", Loss::kLaterTimestamp, 5, 5},
                      LossCase{"FiveFramesByGapEvent", Loss::kGapEvent, 5, 5},
                      LossCase{"TwoSecondsByTimestamp", Loss::kLaterTimestamp, 100, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// With concealment turned off the decoder goes on from the state it has,
// and the output resumes at the time of the frames that follow.
TEST_F(DecoderTest, WithoutConcealmentALossKeepsTheState) {
  g_object_set(h->element, "plc", FALSE, nullptr);
  const std::vector<uint8_t> coded = CodedChirp();
  PushFrames(coded, 0, 20);
  PushFrames(coded, 25, 25, true);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(GST_BUFFER_PTS(out[1]), 25 * kFrameTime);
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(out[1], GST_BUFFER_FLAG_DISCONT));
  EXPECT_EQ(PcmSamples(Concatenate(out)), ReferenceDecodeWithLoss(coded, 20, 5, 0));
  Release(out);
}

// Buffers that follow on without a gap, with and without a DISCONT flag,
// conceal nothing.
TEST_F(DecoderTest, ContiguousBuffersConcealNothing) {
  const std::vector<uint8_t> coded = CodedChirp();
  PushFrames(coded, 0, 20);
  PushFrames(coded, 20, 10, true);
  PushFrames(coded, 30, 20);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  EXPECT_EQ(PcmSamples(Concatenate(out)), ReferenceDecode(coded));
  Release(out);
}

// The first warning message on `bus`, or "" when there is none.
std::string WarningOn(GstBus* bus) {
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
  if (message == nullptr) return "";
  GError* error = nullptr;
  gst_message_parse_warning(message, &error, nullptr);
  std::string text = error->message;
  g_error_free(error);
  gst_message_unref(message);
  return text;
}

// Bytes after the last whole frame: the frames are parsed, the rest is
// dropped with a warning on the bus that counts it.
TEST(ParserTest, DropsTrailingBytesWithAWarning) {
  InitGStreamer();
  const std::vector<uint8_t> coded = CodedChirp();
  GstHarness* h = gst_harness_new("quorvelparse");
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(h->element, bus);
  StartByteStream(h);
  ASSERT_EQ(gst_harness_push(h, BufferOf(coded.data(), 5 * QV_FRAME_BYTES + 10)), GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  EXPECT_TRUE(SinkCapsAre(h, kFramedCaps));
  ASSERT_EQ(out.size(), 5u);
  for (size_t k = 0; k < out.size(); ++k) {
    EXPECT_EQ(gst_buffer_get_size(out[k]), QV_FRAME_BYTES);
    EXPECT_EQ(GST_BUFFER_PTS(out[k]), k * kFrameTime);
    EXPECT_EQ(GST_BUFFER_DURATION(out[k]), kFrameTime);
  }
  EXPECT_EQ(WarningOn(bus), "10 trailing bytes after the last whole 38-byte frame, not decoded");
  Release(out);
  gst_element_set_bus(h->element, nullptr);
  gst_object_unref(bus);
  gst_harness_teardown(h);
}

// A framed buffer that ends in part of a frame: its whole frames are
// decoded, the rest is not, with a warning that counts it.
TEST_F(DecoderTest, DecodesTheWholeFramesOfABufferAndWarnsOfTheRest) {
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(h->element, bus);
  const std::vector<uint8_t> coded = CodedChirp();
  ASSERT_EQ(gst_harness_push(h, BufferOf(coded.data(), 3 * QV_FRAME_BYTES + 5)), GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  const std::vector<uint8_t> whole(coded.begin(), coded.begin() + 3 * QV_FRAME_BYTES);
  EXPECT_EQ(PcmSamples(Concatenate(out)), ReferenceDecode(whole));
  EXPECT_EQ(WarningOn(bus), "5 bytes after the last whole 38-byte frame of a buffer, not decoded");
  Release(out);
  gst_element_set_bus(h->element, nullptr);
  gst_object_unref(bus);
}

// The bundled speech with the two frames of an onset lost (a buffer
// stamped after the gap): the decoder conceals them as the library does,
// and the frames after the loss stay under the recovery bounds, where the
// decoder left alone overshoots (tests/support/recovery_bounds.h).
TEST_F(DecoderTest, HoldsTheRecoveryOfALostOnset) {
  using namespace quorvel::testing_support;
  const std::vector<uint8_t> coded =
      ReferenceEncode(ReadWav(DataPath("speech_8000.wav")).samples, 8000);
  const size_t frames = coded.size() / QV_FRAME_BYTES;
  const size_t resume = kOnsetLossFirst + kOnsetLossFrames;
  PushFrames(coded, 0, kOnsetLossFirst);
  PushFrames(coded, resume, frames - resume, true);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  const std::vector<int16_t> pcm = PcmSamples(Concatenate(out));
  const std::vector<bool> lost = OnsetLoss(frames);
  EXPECT_EQ(pcm, DecodeWithLoss(coded, lost));
  EXPECT_EQ(FirstFrameAboveRecoveryBounds(pcm, lost), -1);
  Release(out);
}

}  // namespace

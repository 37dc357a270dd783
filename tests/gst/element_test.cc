// The three elements in GstHarness: caps negotiation at each input rate and
// the caps they refuse, the encoder's bytes, timestamps, latency and EOS
// padding, the decoder through the parser fed in pieces, a discontinuity
// and a flush, the parser's trailing-bytes warning and seeking; tags, the
// timeline of frames coded at 11025 Hz, the length through audioresample,
// losses at either end of a segment, and the parser's framing around
// discontinuities, with GLib's criticals fatal.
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
using quorvel::gst_testing::ReferenceDecodeLosing;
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

// An encoder taking `rate` (the library's own rates through codec-rates).
GstHarness* NewEncoder(uint32_t rate, bool codec_rates) {
  GstElement* encoder = gst_element_factory_make("quorvelenc", nullptr);
  g_object_set(encoder, "codec-rates", codec_rates, nullptr);
  GstHarness* h = gst_harness_new_with_element(encoder, "sink", "src");
  gst_object_unref(encoder);
  gst_harness_set_src_caps_str(h, RawCaps(rate).c_str());
  return h;
}

GstHarness* NewEncoder(uint32_t rate) { return NewEncoder(rate, rate != 8000); }

struct Rate {
  uint32_t rate;
  uint32_t inputSamplesPerFrame;
};

class EncoderRateTest : public ::testing::TestWithParam<Rate> {
 protected:
  void SetUp() override {
    InitGStreamer();
    // New caps at another rate need the library's rates.
    h = NewEncoder(GetParam().rate, true);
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
    GstHarness* one = NewEncoder(r.rate);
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

// A loss reported for frames 15-24 after frames 0-19 arrived: only frames
// 20-24 are concealed, once.
TEST_F(DecoderTest, ConcealsNothingTwice) {
  const std::vector<uint8_t> coded = CodedChirp();
  PushFrames(coded, 0, 20);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_gap(15 * kFrameTime, 10 * kFrameTime)));
  PushFrames(coded, 25, 25, true);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  EXPECT_EQ(PcmSamples(Concatenate(out)), ReferenceDecodeWithLoss(coded, 20, 5, 5));
  Release(out);
}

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

// The first tag list that reached the harness's sink, or null.
GstTagList* FirstTags(GstHarness* h) {
  while (GstEvent* event = gst_harness_try_pull_event(h)) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
      GstTagList* tags = nullptr;
      gst_event_parse_tag(event, &tags);
      tags = gst_tag_list_ref(tags);
      gst_event_unref(event);
      return tags;
    }
    gst_event_unref(event);
  }
  return nullptr;
}

class TagTest : public ::testing::TestWithParam<const char*> {};

// The parser and the decoder name the codec and its bitrate.
TEST_P(TagTest, NamesTheCodecAndItsBitrate) {
  InitGStreamer();
  const std::string element = GetParam();
  GstHarness* h = gst_harness_new(element.c_str());
  if (element == "quorvelparse") {
    StartByteStream(h);
  } else {
    gst_harness_set_src_caps_str(h, kFramedCaps);
  }
  const std::vector<uint8_t> coded = CodedChirp();
  ASSERT_EQ(gst_harness_push(h, BufferOf(coded.data(), 5 * QV_FRAME_BYTES)), GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  GstTagList* tags = FirstTags(h);
  ASSERT_NE(tags, nullptr);
  gchar* text = nullptr;
  ASSERT_TRUE(gst_tag_list_get_string(tags, GST_TAG_AUDIO_CODEC, &text));
  EXPECT_STREQ(text, "Quorvel 15.2 kbit/s low-delay CELP");
  g_free(text);
  ASSERT_TRUE(gst_tag_list_get_string(tags, GST_TAG_CODEC, &text));
  EXPECT_STREQ(text, "Quorvel");
  g_free(text);
  guint bitrate = 0;
  ASSERT_TRUE(gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate));
  EXPECT_EQ(bitrate, 15200u);
  gst_tag_list_unref(tags);
  gst_harness_teardown(h);
}

INSTANTIATE_TEST_SUITE_P(Elements, TagTest, ::testing::Values("quorvelparse", "quorveldec"));

// 20 s coded from 11025 Hz: each frame is stamped with its first input
// sample, exactly, to the last; the decoder stamps its 160 samples a frame
// 20 ms apart on one timeline, however far the input's stamps drift from
// it.
TEST(TimelineTest, EncoderAndDecoderStampTheirOwnSamples) {
  InitGStreamer();
  const uint32_t rate = 11025;
  const size_t frames = 1000;
  const std::vector<int16_t> pcm = Chirp(rate, frames * 220);
  GstHarness* encoder = NewEncoder(rate);
  PushPcm(encoder, pcm, rate, 4410);
  std::vector<GstBuffer*> coded = PullAll(encoder);
  ASSERT_EQ(coded.size(), frames);
  for (size_t k = 0; k < frames; k += 111) {
    EXPECT_EQ(GST_BUFFER_PTS(coded[k]), SampleTime(k * 220, rate)) << "frame " << k;
  }
  EXPECT_EQ(GST_BUFFER_PTS(coded.back()), SampleTime((frames - 1) * 220, rate));

  GstHarness* decoder = gst_harness_new("quorveldec");
  gst_harness_set_src_caps_str(decoder, kFramedCaps);
  for (GstBuffer* buffer : coded) ASSERT_EQ(gst_harness_push(decoder, buffer), GST_FLOW_OK);
  coded.clear();
  ASSERT_TRUE(gst_harness_push_event(decoder, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(decoder);
  GstClockTime next = 0;
  for (GstBuffer* buffer : out) {
    ASSERT_EQ(GST_BUFFER_PTS(buffer), next);
    ASSERT_EQ(GST_BUFFER_DURATION(buffer),
              gst_buffer_get_size(buffer) / QV_FRAME_PCM_BYTES * kFrameTime);
    next += GST_BUFFER_DURATION(buffer);
  }
  EXPECT_EQ(next, frames * kFrameTime);
  Release(out);
  gst_harness_teardown(decoder);
  gst_harness_teardown(encoder);
}

// 20 s at 48 kHz through audioresample: the encoder leads it to 8000 Hz,
// so the coded stream lasts as long as the input.
TEST(ResampledEncodingTest, KeepsTheLength) {
  InitGStreamer();
  GstHarness* h = gst_harness_new_parse("audioresample ! quorvelenc name=enc");
  gst_harness_set_src_caps_str(h, RawCaps(48000).c_str());
  PushPcm(h, Chirp(48000, 20 * 48000), 48000, 4800);
  std::vector<GstBuffer*> out = PullAll(h);
  EXPECT_NEAR(static_cast<double>(out.size()), 1000.0, 1.0);
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(h->element), "enc");
  GstPad* sink = gst_element_get_static_pad(encoder, "sink");
  GstCaps* caps = gst_pad_get_current_caps(sink);
  ASSERT_NE(caps, nullptr);
  gint rate = 0;
  EXPECT_TRUE(gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate));
  EXPECT_EQ(rate, 8000);
  gst_caps_unref(caps);
  gst_object_unref(sink);
  gst_object_unref(encoder);
  Release(out);
  gst_harness_teardown(h);
}

// A time segment from 0 to 1 s, of which frames 0-2 and 47-49 never came:
// told by the segment's start and stop, or by gap events, they are
// concealed in their place.
TEST_F(DecoderTest, ConcealsLossesAtTheStartAndTheEnd) {
  const std::vector<uint8_t> coded = CodedChirp();
  for (const bool by_gaps : {false, true}) {
    SCOPED_TRACE(by_gaps ? "gap events" : "segment");
    GstHarness* one = gst_harness_new("quorveldec");
    // A file, not a live source, whose first buffer could come late.
    gst_harness_set_live(one, FALSE);
    gst_harness_set_src_caps_str(one, kFramedCaps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    if (!by_gaps) segment.stop = GST_SECOND;
    ASSERT_TRUE(gst_harness_push_event(one, gst_event_new_segment(&segment)));
    if (by_gaps) {
      ASSERT_TRUE(gst_harness_push_event(one, gst_event_new_gap(0, 3 * kFrameTime)));
    }
    std::swap(h, one);
    PushFrames(coded, 3, 44);
    std::swap(h, one);
    if (by_gaps) {
      ASSERT_TRUE(gst_harness_push_event(one, gst_event_new_gap(47 * kFrameTime, 3 * kFrameTime)));
    }
    ASSERT_TRUE(gst_harness_push_event(one, gst_event_new_eos()));
    std::vector<GstBuffer*> out = PullAll(one);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(GST_BUFFER_PTS(out.front()), 0u);
    EXPECT_EQ(PcmSamples(Concatenate(out)), ReferenceDecodeLosing(coded, {0, 1, 2, 47, 48, 49}));
    Release(out);
    gst_harness_teardown(one);
  }
}

// After refused caps and a flush, which drops the segment, a gap event has
// no place on a timeline: nothing is pushed.
TEST(DecoderEventTest, PushesNothingBeforeASegment) {
  InitGStreamer();
  GstHarness* h = gst_harness_new("quorveldec");
  gst_harness_set_src_caps_str(h,
                               "audio/x-quorvel, rate=(int)16000, channels=(int)1, "
                               "framed=(boolean)true");
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_start()));
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)));
  gst_harness_push_event(h, gst_event_new_gap(0, 5 * kFrameTime));
  EXPECT_EQ(gst_harness_buffers_received(h), 0u);
  gst_harness_teardown(h);
}

// Criticals and warnings from GLib abort the test.
class FatalLogTest : public quorvel::gst_testing::FatalLogFixture<> {};

struct Piece {
  size_t bytes;
  bool discont;
};

// Pushes `coded` cut into `pieces` (from its start), then EOS, into `h`.
void PushPieces(GstHarness* h, const std::vector<uint8_t>& coded,
                const std::vector<Piece>& pieces) {
  size_t at = 0;
  for (const Piece& piece : pieces) {
    GstBuffer* buffer = BufferOf(&coded[at], piece.bytes);
    if (piece.discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    gst_harness_push(h, buffer);
    at += piece.bytes;
  }
  gst_harness_push_event(h, gst_event_new_eos());
}

// A frame cut short by a DISCONT buffer is lost, not joined to the next:
// 50 bytes, 64 flagged DISCONT, 38 give frames at 0, 40 and 60 ms (the
// lost one's place kept) and, decoded, four frames, one concealed.
TEST_F(FatalLogTest, ParserLosesAFrameCutShortByADiscontinuity) {
  const std::vector<uint8_t> coded = CodedChirp();
  const std::vector<Piece> pieces = {{50, false}, {64, true}, {38, false}};
  GstHarness* h = gst_harness_new("quorvelparse");
  gst_harness_set_src_caps_str(h, "audio/x-quorvel");
  PushPieces(h, coded, pieces);
  std::vector<GstBuffer*> out = PullAll(h);
  ASSERT_EQ(out.size(), 3u);
  const GstClockTime stamps[] = {0, 2 * kFrameTime, 3 * kFrameTime};
  for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(GST_BUFFER_PTS(out[k]), stamps[k]);
  Release(out);
  gst_harness_teardown(h);

  h = gst_harness_new_parse("quorvelparse ! quorveldec");
  gst_harness_set_src_caps_str(h, "audio/x-quorvel");
  PushPieces(h, coded, pieces);
  out = PullAll(h);
  EXPECT_EQ(Concatenate(out).size(), 4 * QV_FRAME_PCM_BYTES);
  Release(out);
  gst_harness_teardown(h);
}

// A DISCONT buffer of a byte stream that carries its offset after lost
// bytes: framing resumes at the first whole frame in it, stamped from its
// position.
TEST_F(FatalLogTest, ParserResumesFramingAtATrueOffset) {
  const std::vector<uint8_t> coded = CodedChirp();
  GstHarness* h = gst_harness_new("quorvelparse");
  StartByteStream(h);
  GstBuffer* first = BufferOf(coded.data(), 5 * QV_FRAME_BYTES);
  GST_BUFFER_OFFSET(first) = 0;
  ASSERT_EQ(gst_harness_push(h, first), GST_FLOW_OK);
  const size_t resume = 7 * QV_FRAME_BYTES + 10;
  GstBuffer* after = BufferOf(&coded[resume], 13 * QV_FRAME_BYTES - resume);
  GST_BUFFER_OFFSET(after) = resume;
  GST_BUFFER_FLAG_SET(after, GST_BUFFER_FLAG_DISCONT);
  ASSERT_EQ(gst_harness_push(h, after), GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  std::vector<GstBuffer*> out = PullAll(h);
  const std::vector<size_t> frames = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12};
  ASSERT_EQ(out.size(), frames.size());
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(frames[k]));
    EXPECT_EQ(GST_BUFFER_PTS(out[k]), frames[k] * kFrameTime);
    std::vector<uint8_t> bytes;
    AppendBytes(out[k], bytes);
    EXPECT_EQ(bytes, std::vector<uint8_t>(coded.begin() + frames[k] * QV_FRAME_BYTES,
                                          coded.begin() + (frames[k] + 1) * QV_FRAME_BYTES));
  }
  Release(out);
  gst_harness_teardown(h);
}

// Event sequences that crashed the parser or raised GStreamer-CRITICALs:
// each runs to its end without either.
TEST_F(FatalLogTest, ParserSurvivesShortPiecesAroundDiscontinuities) {
  const std::vector<uint8_t> coded = CodedChirp();
  {
    // Reverse playback in push mode: 1 byte, a gap, 1 byte, a DISCONT frame.
    GstHarness* h = gst_harness_new("quorvelparse");
    gst_harness_set_src_caps_str(h, "audio/x-quorvel");
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.rate = -1.0;
    gst_harness_push_event(h, gst_event_new_segment(&segment));
    gst_harness_push(h, BufferOf(coded.data(), 1));
    gst_harness_push_event(h, gst_event_new_gap(0, kFrameTime));
    gst_harness_push(h, BufferOf(coded.data(), 1));
    GstBuffer* frame = BufferOf(coded.data(), QV_FRAME_BYTES);
    GST_BUFFER_FLAG_SET(frame, GST_BUFFER_FLAG_DISCONT);
    gst_harness_push(h, frame);
    gst_harness_push_event(h, gst_event_new_eos());
    gst_harness_teardown(h);
  }
  {
    // DISCONT buffers shorter than a frame.
    GstHarness* h = gst_harness_new_parse("quorvelparse ! quorveldec");
    gst_harness_set_src_caps_str(h, "audio/x-quorvel");
    PushPieces(h, coded, {{39, false}, {1, true}, {38, true}});
    std::vector<GstBuffer*> out = PullAll(h);
    Release(out);
    gst_harness_teardown(h);
  }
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

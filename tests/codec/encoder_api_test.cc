// The encoder through the exported functions: set-up rules, call order,
// independence of instances across interleaving and threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "tests/support/test_signals.h"

namespace {

using Bytes = std::vector<uint8_t>;
using quorvel::testing_support::Chirp;
using quorvel::testing_support::Noise;

// Construction opens an instance and sets it up, and destruction frees and closes it, so a
// temporary such as Encoder(8000).Encode(next) starts from a new instance and releases it when the
// expression ends. The rate must be one that set-up accepts: Encode advances by the frame size
// that QVInitEncoder writes into setup, and that field is zero until then.
class Encoder {
 public:
  explicit Encoder(uint32_t rate) {
    QVOpenCodec2(&handle, 0);
    setup.format = {rate, 16, 1};
    EXPECT_EQ(QVInitEncoder(handle, &setup), QV_OK);
  }
  ~Encoder() {
    QVFreeEncoder(handle);
    QVCloseCodec(handle);
  }
  Bytes EncodeFrame(const int16_t* input) {
    Bytes frame(38);
    EXPECT_EQ(QVEncode(handle, input, frame.data()), QV_OK);
    return frame;
  }
  // Codes whole frames only and leaves a shorter tail unread. At 8000 Hz, 500 samples give three
  // frames of 160, the last 20 samples are dropped, and the result is 3 * 38 = 114 bytes.
  Bytes Encode(const std::vector<int16_t>& input) {
    Bytes out;
    for (size_t at = 0; at + setup.inputSamplesPerFrame <= input.size();
         at += setup.inputSamplesPerFrame) {
      const Bytes frame = EncodeFrame(&input[at]);
      out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
  }
  QVHandle handle = nullptr;
  QVEncoderSetup setup{};
};

struct RateCase {
  uint32_t sampleRate;
  uint16_t bitsPerSample;
  int32_t result;
  uint32_t inputSamplesPerFrame;  // 0: record left unchanged
};

// From 11025 Hz upward the frame size doubles with the rate: 220, 440, 880. A frame at 44100 Hz is
// therefore 880 samples, not the 882 that fill 20 ms. The 8-bit row expects the same count as the
// 16-bit row, because the size is in samples and not in bytes.
const RateCase kRateCases[] = {
    {8000, 16, QV_OK, 160},          {11025, 16, QV_OK, 220},     {22050, 16, QV_OK, 440},
    {44100, 16, QV_OK, 880},         {44100, 8, QV_OK, 880},      {16000, 16, QV_ERROR_FORMAT, 0},
    {48000, 16, QV_ERROR_FORMAT, 0}, {0, 16, QV_ERROR_FORMAT, 0},
};

class EncoderRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(EncoderRateTest, ReportsFrameSizesOrLeavesRecordUnchanged) {
  const RateCase& c = GetParam();
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  // The two markers differ from each other and from the sizes in the table, so a refused set-up
  // that wrote to either field, even a zero, would show.
  QVEncoderSetup setup{0xAAAA, 0xBBBB, {c.sampleRate, c.bitsPerSample, 1}};
  EXPECT_EQ(QVInitEncoder(handle, &setup), c.result);
  if (c.result == QV_OK) {
    EXPECT_EQ(setup.inputSamplesPerFrame, c.inputSamplesPerFrame);
    EXPECT_EQ(setup.frameBytes, 38u);
  } else {
    EXPECT_EQ(setup.inputSamplesPerFrame, 0xAAAAu);
    EXPECT_EQ(setup.frameBytes, 0xBBBBu);
    uint8_t frame[38] = {};
    // 880 samples is the largest frame in the table, so the buffer is long enough for a frame at
    // any of the accepted rates.
    const std::vector<int16_t> input(880, 0);
    EXPECT_EQ(QVEncode(handle, input.data(), frame), QV_ERROR_FORMAT);
  }
  EXPECT_EQ(setup.format.sampleRate, c.sampleRate);
  QVFreeEncoder(handle);
  QVCloseCodec(handle);
}

INSTANTIATE_TEST_SUITE_P(Rates, EncoderRateTest, testing::ValuesIn(kRateCases));

TEST(EncoderApiTest, RecordsAreTheirWireSize) {
  // Callers fill these records in their own code, so the layout is part of the interface. The
  // format takes 8 bytes and follows two 4-byte sizes, which gives offset 8 and a total of 16
  // without padding.
  EXPECT_EQ(sizeof(QVAudioFormat), 8u);
  EXPECT_EQ(sizeof(QVEncoderSetup), 16u);
  EXPECT_EQ(offsetof(QVEncoderSetup, format), 8u);
}

TEST(EncoderApiTest, NullHandleOrRecord) {
  QVEncoderSetup setup{0, 0, {8000, 16, 1}};
  EXPECT_EQ(QVInitEncoder(nullptr, &setup), QV_ERROR_INVALID_ARGUMENT);
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  EXPECT_EQ(QVInitEncoder(handle, nullptr), QV_ERROR_INVALID_ARGUMENT);
  const std::vector<int16_t> input(160, 0);
  uint8_t frame[38];
  // The instance has to be set up before the null checks on QVEncode. Otherwise a refusal could
  // come from the missing set-up, which reports QV_ERROR_FORMAT, and not from the null argument.
  ASSERT_EQ(QVInitEncoder(handle, &setup), QV_OK);
  EXPECT_EQ(QVEncode(nullptr, input.data(), frame), QV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(QVEncode(handle, nullptr, frame), QV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(QVEncode(handle, input.data(), nullptr), QV_ERROR_INVALID_ARGUMENT);
  QVFreeEncoder(nullptr);
  QVFreeEncoder(handle);
  QVCloseCodec(handle);
}

// Before set-up and after QVFreeEncoder there are no buffers: QVEncode
// reports failure and writes nothing. Freeing twice is harmless, and a
// second set-up without a free reuses the buffers (no leak under ASan).
TEST(EncoderApiTest, CallOrder) {
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  // Long enough for a frame at 44100 Hz, the rate that the second set-up below switches to.
  const std::vector<int16_t> input(880, 100);
  Bytes frame(38, 0xEE);
  EXPECT_EQ(QVEncode(handle, input.data(), frame.data()), QV_ERROR_FORMAT);
  EXPECT_EQ(frame, Bytes(38, 0xEE));

  QVEncoderSetup setup{0, 0, {8000, 16, 1}};
  ASSERT_EQ(QVInitEncoder(handle, &setup), QV_OK);
  // Only the rate changes between the two set-ups, so the second has to take an instance that
  // already holds buffers from 8000 Hz to frames of 880 samples.
  setup.format.sampleRate = 44100;
  ASSERT_EQ(QVInitEncoder(handle, &setup), QV_OK);
  EXPECT_EQ(QVEncode(handle, input.data(), frame.data()), QV_OK);
  QVFreeEncoder(handle);
  QVFreeEncoder(handle);
  frame.assign(38, 0xEE);
  EXPECT_EQ(QVEncode(handle, input.data(), frame.data()), QV_ERROR_FORMAT);
  EXPECT_EQ(frame, Bytes(38, 0xEE));
  ASSERT_EQ(QVInitEncoder(handle, &setup), QV_OK);
  EXPECT_EQ(QVEncode(handle, input.data(), frame.data()), QV_OK);
  QVCloseCodec(handle);  // closing without QVFreeEncoder releases the buffers too
}

TEST(EncoderApiTest, DecoderInstanceDoesNotEncode) {
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  const QVAudioFormat format = {8000, 16, 1};
  ASSERT_EQ(QVInitDecoder(handle, &format), QV_OK);
  const std::vector<int16_t> input(160, 0);
  uint8_t frame[38];
  EXPECT_EQ(QVEncode(handle, input.data(), frame), QV_ERROR_FORMAT);
  QVCloseCodec(handle);
}

TEST(EncoderApiTest, SilenceStartsWithCodeword464) {
  Encoder encoder(8000);
  const std::vector<int16_t> silence(160, 0);
  const Bytes frame = encoder.EncodeFrame(silence.data());
  // The first codeword is nine bits wide, low bits first: eight from byte 0 and the ninth from the
  // lowest bit of byte 1. 464 is 208 + 256, so byte 0 must be 208 and that bit must be set.
  EXPECT_EQ(frame[0] | ((frame[1] & 1) << 8), 464);
}

// A second set-up keeps the filter memories and the sample history, as the
// slot and toggle carry on: the next frames may differ from a new encoder's,
// while two new encoders agree.
TEST(EncoderApiTest, ReinitializationKeepsMemories) {
  const std::vector<int16_t> input = Chirp(8000, 160 * 30);
  Encoder used(8000);
  used.Encode(input);
  // This has to be a copy, because set-up works on the same object in place. The later `after` is
  // a reference to that object, so comparing two references would compare the state with itself.
  const quorvel::EncoderState before = used.handle->encoder;
  ASSERT_EQ(QVInitEncoder(used.handle, &used.setup), QV_OK);
  const quorvel::EncoderState& after = used.handle->encoder;
  EXPECT_EQ(after.SynthesisMemory, before.SynthesisMemory);
  EXPECT_EQ(after.adaptation.SampleHistory, before.adaptation.SampleHistory);
  EXPECT_EQ(after.InputWeightingMemory.output, before.InputWeightingMemory.output);
  EXPECT_EQ(after.ReconstructionWeightingMemory.output,
            before.ReconstructionWeightingMemory.output);
  EXPECT_EQ(after.adaptation.historySlot, before.adaptation.historySlot);

  const std::vector<int16_t> next = Chirp(8000, 160 * 4);
  EXPECT_NE(used.Encode(next), Encoder(8000).Encode(next));
  EXPECT_EQ(Encoder(8000).Encode(next), Encoder(8000).Encode(next));
}

// Each encoder keeps its own history, slot and resampler: interleaving two
// of them frame by frame, or running several on threads, changes nothing.
TEST(EncoderIndependenceTest, InterleavedEncodersMatchEachAlone) {
  // Both inputs hold exactly 40 frames at their own rates, 880 and 160 samples each, so the loop
  // below covers everything that the runs alone have coded.
  const std::vector<int16_t> a = Chirp(44100, 880 * 40);
  const std::vector<int16_t> b = Noise(160 * 40, 3);
  const Bytes aloneA = Encoder(44100).Encode(a);
  const Bytes aloneB = Encoder(8000).Encode(b);
  Encoder first(44100), second(8000);
  Bytes togetherA, togetherB;
  for (int f = 0; f < 40; ++f) {
    const Bytes fa = first.EncodeFrame(&a[f * 880]);
    const Bytes fb = second.EncodeFrame(&b[f * 160]);
    togetherA.insert(togetherA.end(), fa.begin(), fa.end());
    togetherB.insert(togetherB.end(), fb.begin(), fb.end());
  }
  EXPECT_EQ(togetherA, aloneA);
  EXPECT_EQ(togetherB, aloneB);
}

TEST(EncoderIndependenceTest, EncodersOnThreadsMatchEachAlone) {
  const uint32_t rates[] = {8000, 11025, 22050, 44100};
  std::vector<std::vector<int16_t>> inputs;
  std::vector<Bytes> alone;
  for (uint32_t rate : rates) {
    // Two seconds come to 100 whole frames at each rate: 16000 / 160 is exact, and 88200 / 880
    // leaves 200 samples that Encode drops.
    inputs.push_back(Chirp(rate, rate * 2));
    alone.push_back(Encoder(rate).Encode(inputs.back()));
  }
  // Sized before the threads start, so each thread assigns to an element of its own and the vector
  // never reallocates under them.
  std::vector<Bytes> together(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because every thread is joined before those vectors go out of scope.
    threads.emplace_back([&, i] { together[i] = Encoder(rates[i]).Encode(inputs[i]); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(together[i], alone[i]) << rates[i];
}

}  // namespace

namespace {

TEST(EncoderApiTest, OddInputAddressGivesTheSameFrames) {
  const std::vector<int16_t> input = Chirp(22050, 440 * 3);
  const Bytes aligned = Encoder(22050).Encode(input);
  // One byte more than the samples need, so that they can start at offset 1. A frame is 440
  // samples or 880 bytes, an even number, so each frame stays at an odd offset: 1, 881 and 1761.
  std::vector<uint8_t> buffer(input.size() * 2 + 1);
  std::memcpy(buffer.data() + 1, input.data(), input.size() * 2);
  Encoder encoder(22050);
  Bytes odd;
  for (int f = 0; f < 3; ++f) {
    const Bytes frame =
        encoder.EncodeFrame(reinterpret_cast<const int16_t*>(buffer.data() + 1 + f * 880));
    odd.insert(odd.end(), frame.begin(), frame.end());
  }
  EXPECT_EQ(odd, aligned);
}

}  // namespace

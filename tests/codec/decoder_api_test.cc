// The decoder through the exported functions: golden output of the first
// vectors, the length and format rules, state across calls and threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "tests/support/test_signals.h"

namespace {

using Samples = std::vector<int16_t>;

// Owns one opened and initialized decoder for the length of a scope, so most tests need no cleanup
// of their own. The handle is released in the destructor, so hand a Decoder on by reference, not
// by copy.
class Decoder {
 public:
  Decoder() {
    QVOpenCodec2(&handle, 0);
    const QVAudioFormat format = {8000, 16, 1};
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_EQ(QVInitDecoder(handle, &format), QV_OK);
  }
  ~Decoder() {
    // Has to come before the close, after which the handle is no longer valid.
    QVFreeDecoder(handle);
    QVCloseCodec(handle);
  }
  Samples Decode(const std::vector<uint8_t>& coded) {
    // Each 38 coded bytes become 160 samples, and one extra sample serves as a guard: 76 bytes
    // give a vector of 321.
    Samples pcm(coded.size() / 38 * 160 + 1, 0x7777);
    // Starts at a value that no call here can report, so a count that was never written does not
    // pass for a result.
    uint32_t bytes = 0xFFFFFFFF;
    EXPECT_EQ(
        QVDecode(handle, coded.data(), static_cast<uint32_t>(coded.size()), pcm.data(), &bytes, 0),
        QV_OK);
    // Must be checked before the resize, which cuts the guard off.
    EXPECT_EQ(pcm.back(), 0x7777) << "wrote past the reported output";
    pcm.resize(bytes / 2);
    return pcm;
  }
  // This is a reference to the live state. Copy it to compare the state before and after a call.
  const quorvel::DecoderState& state() const { return handle->decoder; }
  QVHandle handle = nullptr;
};

Samples Repeat(std::initializer_list<int16_t> vector, int times) {
  Samples out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), vector);
  return out;
}

TEST(DecoderGoldenTest, ZeroFrameFirstTwelveVectors) {
  Decoder decoder;
  const Samples pcm = decoder.Decode(std::vector<uint8_t>(38, 0x00));
  // Fatal, because the next step takes the first 60 samples and must not run on shorter output.
  // Those are 12 of the frame's 32 vectors of 5 samples.
  ASSERT_EQ(pcm.size(), 160u);
  EXPECT_EQ(Samples(pcm.begin(), pcm.begin() + 60), Repeat({0, -6, 0, 0, -6}, 12));
}

TEST(DecoderGoldenTest, AllOnesFrameFirstTwelveVectors) {
  Decoder decoder;
  const Samples pcm = decoder.Decode(std::vector<uint8_t>(38, 0xFF));
  Samples expected = {30,    -60,  48,    -36,    -6,    -30,    -108, 72,    -216,
                      -24,   600,  -1134, 888,    -660,  -102,   -618, -2058, 1344,
                      -4140, -408, 11358, -21516, 16860, -12522, -1944};
  // The 25 values above are vectors 0 to 4. From vector 5 on, two patterns alternate, starting
  // with the odd one, and these 7 vectors bring the total to 60 samples. Several of their values
  // sit at the output limit of 24570.
  for (int v = 5; v < 12; ++v) {
    const Samples odd = {-4908, -16338, 10656, -24570, -3222};
    const Samples even = {24570, -24570, 24570, -24570, -5394};
    const Samples& vector = (v % 2) ? odd : even;
    expected.insert(expected.end(), vector.begin(), vector.end());
  }
  EXPECT_EQ(Samples(pcm.begin(), pcm.begin() + 60), expected);
}

struct LengthCase {
  uint32_t inputBytes;
  uint32_t outputBytes;
};

std::vector<LengthCase> LengthCases() {
  std::vector<LengthCase> cases;
  // Every length below one frame, zero included, must succeed with no output.
  for (uint32_t n = 0; n < 38; ++n) cases.push_back({n, 0});
  // 100 bytes are two frames of 38 and 24 bytes left over, so 2 * 320 = 640 bytes come out.
  cases.push_back({100, 640});
  for (uint32_t n : {1u, 2u, 7u, 50u}) cases.push_back({n * 38, n * 320});
  return cases;
}

class DecodeLengthTest : public testing::TestWithParam<LengthCase> {};

// Whole frames only; a partial frame at the end is neither decoded nor kept.
TEST_P(DecodeLengthTest, DecodesWholeFramesOnly) {
  const LengthCase& c = GetParam();
  // One frame more than the whole frames in the input, so real coded data follows the given
  // length. For 100 bytes, 114 are generated.
  const std::vector<uint8_t> coded =
      quorvel::testing_support::RandomFrames(c.inputBytes / 38 + 1, 5);
  Decoder decoder;
  Samples pcm(c.inputBytes / 38 * 160 + 8, 0x5555);
  uint32_t bytes = 12345;
  // The last argument is 99 here and 0 for the reference below, and the samples are still expected
  // to match.
  EXPECT_EQ(QVDecode(decoder.handle, coded.data(), c.inputBytes, pcm.data(), &bytes, 99), QV_OK);
  EXPECT_EQ(bytes, c.outputBytes);
  for (size_t i = bytes / 2; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0x5555) << i;
  // What was consumed follows from the output length; the rest is not kept.
  Decoder reference;
  // Turns output bytes back into input bytes: 640 / 320 * 38 = 76.
  const std::vector<uint8_t> whole(coded.begin(), coded.begin() + bytes / 320 * 38);
  Samples again(pcm.size(), 0);
  uint32_t wholeBytes = 0;
  // The result is not checked because an input shorter than a frame leaves `whole` empty. Its data
  // pointer may then be null, which QVDecode rejects, and the count stays at 0 as the comparison
  // needs.
  QVDecode(reference.handle, whole.data(), static_cast<uint32_t>(whole.size()), again.data(),
           &wholeBytes, 0);
  EXPECT_EQ(Samples(pcm.begin(), pcm.begin() + bytes / 2),
            Samples(again.begin(), again.begin() + wholeBytes / 2));
}

INSTANTIATE_TEST_SUITE_P(Lengths, DecodeLengthTest, testing::ValuesIn(LengthCases()));

struct FormatCase {
  QVAudioFormat format;
  int32_t result;
};

// Apart from the accepted format and the all-zero one, each row changes a single field, so a check
// missing for one field makes its own row fail.
const FormatCase kFormatCases[] = {
    {{8000, 16, 1}, QV_OK},
    {{8000, 16, 2}, QV_ERROR_FORMAT},
    {{11025, 16, 1}, QV_ERROR_FORMAT},
    {{8000, 8, 1}, QV_ERROR_FORMAT},
    {{0, 0, 0}, QV_ERROR_FORMAT},
    {{8000, 16, 0}, QV_ERROR_FORMAT},
};

class DecoderFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(DecoderFormatTest, AcceptsOnly8000Hz16BitMono) {
  // Opened by hand because the Decoder class would already have initialized the instance with the
  // accepted format.
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(QVInitDecoder(handle, &GetParam().format), GetParam().result);
  if (GetParam().result != QV_OK) {
    // A rejected format leaves the instance unusable as before.
    EXPECT_EQ(handle->decoder.frameBytes, 0u);
    EXPECT_EQ(handle->decoder.adaptation.VectorPhase, -4);
  }
  QVCloseCodec(handle);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderFormatTest, testing::ValuesIn(kFormatCases));

TEST(DecoderStateTest, UninitializedDecoderDecodesNothing) {
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  EXPECT_EQ(handle->decoder.adaptation.VectorPhase, -4);
  const std::vector<uint8_t> coded(38 * 3, 0x42);
  Samples pcm(480, 7);
  uint32_t bytes = 1;
  // The call reports success although it decodes nothing, so a caller has to go by the byte count.
  EXPECT_EQ(QVDecode(handle, coded.data(), 114, pcm.data(), &bytes, 0), QV_OK);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(pcm, Samples(480, 7));
  QVCloseCodec(handle);
}

TEST(DecoderStateTest, SlotAndPhaseAtFrameBoundaries) {
  Decoder decoder;
  EXPECT_EQ(decoder.state().adaptation.historySlot, 0);
  const std::vector<uint8_t> coded = quorvel::testing_support::RandomFrames(4, 9);
  // The slot moves down by 20 with each frame and wraps from 0 to 40, so it repeats after three
  // frames.
  const int expectedSlots[] = {40, 20, 0, 40};
  for (int f = 0; f < 4; ++f) {
    // One frame per call, so that the state can be read at every frame boundary.
    decoder.Decode(std::vector<uint8_t>(coded.begin() + f * 38, coded.begin() + (f + 1) * 38));
    EXPECT_EQ(decoder.state().adaptation.historySlot, expectedSlots[f]);
    EXPECT_EQ(decoder.state().adaptation.VectorPhase, 1);
    EXPECT_EQ(decoder.state().adaptation.AdaptationToggle, 0);
  }
}

// A second QVInitDecoder restarts the adaptation but keeps the synthesis
// memory and sample history, so its first frames differ from a new one's.
TEST(DecoderStateTest, ReinitializationKeepsSynthesisMemoryAndHistory) {
  const std::vector<uint8_t> coded = quorvel::testing_support::RandomFrames(20, 11);
  Decoder used;
  used.Decode(coded);
  // A copy, since the state behind the reference changes with the next call on this handle.
  const quorvel::DecoderState before = used.state();
  const QVAudioFormat format = {8000, 16, 1};
  ASSERT_EQ(QVInitDecoder(used.handle, &format), QV_OK);
  EXPECT_EQ(used.state().SynthesisMemory, before.SynthesisMemory);
  EXPECT_EQ(used.state().adaptation.SampleHistory, before.adaptation.SampleHistory);
  EXPECT_EQ(used.state().adaptation.historySlot, before.adaptation.historySlot);
  // All zeros with a leading 1, which is what the coefficients are reset to.
  quorvel::SynthesisCoefficientSet identity{};
  identity[0] = 1.0f;
  EXPECT_EQ(used.state().adaptation.SynthesisCoefficients, identity);
  for (float g : used.state().adaptation.logGains.LogGainHistory) EXPECT_EQ(g, -32.0f);

  Decoder fresh;
  const std::vector<uint8_t> next(38, 0xFF);
  // Both decoders have just been initialized and get the same frame, so the difference comes from
  // the memory and history that the second initialization kept.
  EXPECT_NE(used.Decode(next), fresh.Decode(next));
}

// Reads everything from SynthesisMemory to the end of the struct as floats, so the result depends
// on the order of the members. One that is moved in front of SynthesisMemory drops out of the
// check.
bool StateIsFinite(const quorvel::DecoderState& state) {
  const auto* floats = reinterpret_cast<const float*>(&state.SynthesisMemory);
  const size_t count =
      (sizeof(state) - offsetof(quorvel::DecoderState, SynthesisMemory)) / sizeof(float);
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(floats[i])) return false;
  }
  return true;
}

// Random frames drive the filters hard: output stays within the conversion's
// limits and no NaN or infinity ever enters the state.
TEST(DecoderRobustnessTest, LongRandomStreamStaysBoundedAndFinite) {
  // One decoder takes all 100 chunks, 100,000 frames in total, so errors in its state can build up
  // over the whole run.
  Decoder decoder;
  const size_t chunk = 1000;
  for (uint32_t seed = 0; seed < 100; ++seed) {
    const std::vector<uint8_t> coded = quorvel::testing_support::RandomFrames(chunk, 1000 + seed);
    const Samples pcm = decoder.Decode(coded);
    ASSERT_EQ(pcm.size(), chunk * 160);
    // The sample is widened to int before abs, so even -32768 has a valid absolute value and fails
    // the limit as it should.
    for (int16_t s : pcm) ASSERT_LE(std::abs(s), 24570);
    ASSERT_TRUE(StateIsFinite(decoder.state())) << "after chunk " << seed;
  }
}

TEST(DecoderThreadsTest, InstancesOnTwoThreadsMatchEachAlone) {
  const std::vector<uint8_t> a = quorvel::testing_support::RandomFrames(3000, 21);
  const std::vector<uint8_t> b = quorvel::testing_support::RandomFrames(3000, 22);
  // Each stream is first decoded on its own to get the expected samples.
  const Samples aloneA = Decoder().Decode(a);
  const Samples aloneB = Decoder().Decode(b);
  // Each thread writes its own vector, and both are read only after the joins. The inputs are
  // shared but never changed.
  Samples togetherA, togetherB;
  std::thread first([&] { togetherA = Decoder().Decode(a); });
  std::thread second([&] { togetherB = Decoder().Decode(b); });
  first.join();
  second.join();
  EXPECT_EQ(togetherA, aloneA);
  EXPECT_EQ(togetherB, aloneB);
}

TEST(DecoderApiTest, NullArgumentsAreRejectedWithoutWriting) {
  Decoder decoder;
  const std::vector<uint8_t> coded(38, 0);
  Samples pcm(160, 3);
  uint32_t bytes = 77;
  EXPECT_EQ(QVDecode(nullptr, coded.data(), 38, pcm.data(), &bytes, 0), QV_ERROR_INVALID_ARGUMENT);
  // The count is cleared even though the call is rejected, so a caller that ignores the result
  // sees no output.
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(QVDecode(decoder.handle, nullptr, 38, pcm.data(), &bytes, 0),
            QV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(QVDecode(decoder.handle, coded.data(), 38, nullptr, &bytes, 0),
            QV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(QVDecode(decoder.handle, coded.data(), 38, pcm.data(), nullptr, 0),
            QV_ERROR_INVALID_ARGUMENT);
  // One check after all four rejected calls, since none of them may touch the samples.
  EXPECT_EQ(pcm, Samples(160, 3));
  EXPECT_EQ(QVInitDecoder(decoder.handle, nullptr), QV_ERROR_INVALID_ARGUMENT);
  const QVAudioFormat format = {8000, 16, 1};
  EXPECT_EQ(QVInitDecoder(nullptr, &format), QV_ERROR_INVALID_ARGUMENT);
}

}  // namespace

namespace {

// Hosts may hand byte buffers whose samples start at an odd address.
TEST(DecoderApiTest, OddOutputAddressGivesTheSameSamples) {
  const std::vector<uint8_t> coded = quorvel::testing_support::RandomFrames(5, 31);
  const Samples aligned = Decoder().Decode(coded);
  Decoder decoder;
  // One byte longer than the 5 * 320 bytes of output, because the decoder is given the address one
  // past the start.
  std::vector<uint8_t> buffer(5 * 320 + 1);
  uint32_t bytes = 0;
  ASSERT_EQ(QVDecode(decoder.handle, coded.data(), 190, buffer.data() + 1, &bytes, 0), QV_OK);
  ASSERT_EQ(bytes, 1600u);
  // Compared as bytes, since reading the samples through an int16_t pointer at an odd address is
  // undefined.
  EXPECT_EQ(std::memcmp(buffer.data() + 1, aligned.data(), bytes), 0);
}

}  // namespace

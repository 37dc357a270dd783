// QVDecodeStreams and QVEncodeStreams through the exported functions: every
// bad argument refused before any stream moves, and every stream of a call
// exactly what QVDecode or QVEncode gives its instance alone, at any
// alignment and, for encoders, any mix of rates.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel_extensions.h"
#include "tests/support/codec_instances.h"
#include "tests/support/host_float_settings.h"
#include "tests/support/test_signals.h"

namespace {

using quorvel::testing_support::Chirp;
using quorvel::testing_support::Noise;
using quorvel::testing_support::OpenDecoder;
using quorvel::testing_support::OpenEncoder;
using quorvel::testing_support::RandomFrames;

constexpr int kStreams = 20;  // more than one group of streams

// A call's arguments, each stream with buffers of its own.
struct Call {
  std::vector<QVHandle> handles;
  std::vector<std::vector<uint8_t>> inputBytes, outputBytes;
  std::vector<const void*> inputs;
  std::vector<void*> outputs;
};

// What a rule case does to a valid call before it is made.
enum class Fault {
  kNone,
  kNullHandles,
  kNullInputs,
  kNullOutputs,
  kNullHandleEntry,
  kNullInputEntry,
  kNullOutputEntry,
  kRepeatedNeighbour,
  kRepeatedFarApart,
  kNotPrepared,
};

struct RuleCase {
  const char* name;
  Fault fault;
  int32_t result;
};

// The faults in single entries sit late in the array, most of them in the last stream. An
// implementation that checked each stream just before coding it would already have moved the
// earlier ones, and the state comparison would show that. A missing set-up has a result code of
// its own, the same one that QVEncode gives for a single instance.
const RuleCase kRuleCases[] = {
    {"NullHandles", Fault::kNullHandles, QV_ERROR_INVALID_ARGUMENT},
    {"NullInputs", Fault::kNullInputs, QV_ERROR_INVALID_ARGUMENT},
    {"NullOutputs", Fault::kNullOutputs, QV_ERROR_INVALID_ARGUMENT},
    {"NullHandleEntry", Fault::kNullHandleEntry, QV_ERROR_INVALID_ARGUMENT},
    {"NullInputEntry", Fault::kNullInputEntry, QV_ERROR_INVALID_ARGUMENT},
    {"NullOutputEntry", Fault::kNullOutputEntry, QV_ERROR_INVALID_ARGUMENT},
    {"RepeatedNeighbour", Fault::kRepeatedNeighbour, QV_ERROR_INVALID_ARGUMENT},
    {"RepeatedFarApart", Fault::kRepeatedFarApart, QV_ERROR_INVALID_ARGUMENT},
    {"NotPrepared", Fault::kNotPrepared, QV_ERROR_FORMAT},
};

enum class Direction { kDecode, kEncode };

struct RuleParam {
  Direction direction;
  RuleCase rule;
};

// Pairs each rule with both directions, which gives 2 * 9 = 18 cases.
std::vector<RuleParam> RuleParams() {
  std::vector<RuleParam> params;
  for (Direction direction : {Direction::kDecode, Direction::kEncode}) {
    for (const RuleCase& rule : kRuleCases) params.push_back({direction, rule});
  }
  return params;
}

// Builds a call that succeeds as it stands, with one frame for each of the 20 streams. Each test
// then spoils one thing in it, so a refusal can have only that cause.
Call ValidCall(Direction direction) {
  Call call;
  for (int s = 0; s < kStreams; ++s) {
    uint32_t samples = 0;
    call.handles.push_back(direction == Direction::kDecode ? OpenDecoder()
                                                           : OpenEncoder(8000, samples));
    // An encoder input is one frame at 8000 Hz, the rate at which a frame of input has the same
    // size as a frame of decoded PCM. Filling the bytes with 7 makes every sample 0x0707, or 1799.
    call.inputBytes.push_back(direction == Direction::kDecode
                                  ? RandomFrames(1, static_cast<uint32_t>(s))
                                  : std::vector<uint8_t>(QV_FRAME_PCM_BYTES, 7));
    // The filler lets the test tell an untouched output from a written one. Both directions get a
    // buffer of PCM size, which leaves room to spare for a coded frame.
    call.outputBytes.emplace_back(QV_FRAME_PCM_BYTES, 0xA5);
  }
  // Addresses are taken only once all the buffers exist, so nothing here depends on what growth of
  // the outer vectors does to their elements.
  for (int s = 0; s < kStreams; ++s) {
    call.inputs.push_back(call.inputBytes[s].data());
    call.outputs.push_back(call.outputBytes[s].data());
  }
  return call;
}

// Gives both directions one signature, so that a rule is written once. Only the encoder call needs
// casts, as its arrays are typed by sample and by byte.
int32_t Make(Direction direction, const QVHandle* handles, const void* const* inputs,
             void* const* outputs, uint32_t count) {
  if (direction == Direction::kDecode) return QVDecodeStreams(handles, inputs, outputs, count);
  return QVEncodeStreams(handles, reinterpret_cast<const int16_t* const*>(inputs),
                         reinterpret_cast<uint8_t* const*>(outputs), count);
}

// The bytes of both directions' state.
std::vector<uint8_t> StateBytes(QVHandle handle) {
  const auto* decoder = reinterpret_cast<const uint8_t*>(&handle->decoder);
  const auto* encoder = reinterpret_cast<const uint8_t*>(&handle->encoder);
  std::vector<uint8_t> bytes(decoder, decoder + sizeof handle->decoder);
  bytes.insert(bytes.end(), encoder, encoder + sizeof handle->encoder);
  return bytes;
}

class StreamsRuleTest : public testing::TestWithParam<RuleParam> {};

TEST_P(StreamsRuleTest, IsRefusedBeforeAnyStreamMoves) {
  const Direction direction = GetParam().direction;
  const RuleCase& rule = GetParam().rule;
  Call call = ValidCall(direction);
  // Faults in the handles go into this copy. call.handles keeps every instance exactly once and
  // without nulls, which the snapshots, the second call and the closing loop rely on.
  std::vector<QVHandle> handles = call.handles;
  const QVHandle* handleArray = handles.data();
  const void* const* inputArray = call.inputs.data();
  void* const* outputArray = call.outputs.data();
  switch (rule.fault) {
    case Fault::kNullHandles:
      handleArray = nullptr;
      break;
    case Fault::kNullInputs:
      inputArray = nullptr;
      break;
    case Fault::kNullOutputs:
      outputArray = nullptr;
      break;
    case Fault::kNullHandleEntry:
      // The 19 streams before this one are valid, so the check has to reach the end of the array
      // before any of them is decoded or encoded.
      handles[kStreams - 1] = nullptr;
      break;
    case Fault::kNullInputEntry:
      call.inputs[kStreams - 1] = nullptr;
      break;
    case Fault::kNullOutputEntry:
      call.outputs[kStreams - 1] = nullptr;
      break;
    case Fault::kRepeatedNeighbour:
      handles[3] = handles[2];
      break;
    case Fault::kRepeatedFarApart:
      // Streams 0 and 19 are neither neighbours nor in the same group, so a check that compares
      // adjacent entries, or entries within one group, would miss this repeat.
      handles[kStreams - 1] = handles[0];
      break;
    case Fault::kNotPrepared:
      // The two directions lose their set-up in different ways. A decoder is closed and opened
      // again without QVInitDecoder, which may give a new handle, so both arrays have to take it.
      // For an encoder QVFreeEncoder is enough, and the handle stays the same.
      if (direction == Direction::kDecode) {
        QVCloseCodec(call.handles[kStreams - 1]);
        QVOpenCodec2(&call.handles[kStreams - 1], 0);
        handles[kStreams - 1] = call.handles[kStreams - 1];
      } else {
        QVFreeEncoder(call.handles[kStreams - 1]);
      }
      break;
    case Fault::kNone:
      break;
  }
  // Taken after the fault is in place, since the unprepared case itself replaces an instance or
  // changes its state. From here on only the refused call can make a difference.
  std::vector<std::vector<uint8_t>> stateBytes;
  for (QVHandle handle : call.handles) stateBytes.push_back(StateBytes(handle));
  EXPECT_EQ(Make(direction, handleArray, inputArray, outputArray, kStreams), rule.result);
  for (int s = 0; s < kStreams; ++s) {
    EXPECT_EQ(call.outputBytes[s], std::vector<uint8_t>(QV_FRAME_PCM_BYTES, 0xA5)) << s;
    EXPECT_EQ(StateBytes(call.handles[s]), stateBytes[s]) << s;
  }
  // The same call without its fault, where it leaves instances to use,
  // goes through: the refusal left nothing behind.
  if (rule.fault != Fault::kNotPrepared) {
    // This uses the untouched handles and the original arrays, so null arrays, null handles and
    // repeats are gone. A null input or output entry was written into the call itself and is still
    // there, which is why those two cases expect a second refusal. The unprepared case is left out
    // because its instance still lacks a set-up.
    EXPECT_EQ(
        Make(direction, call.handles.data(), call.inputs.data(), call.outputs.data(), kStreams),
        rule.fault == Fault::kNullInputEntry || rule.fault == Fault::kNullOutputEntry
            ? QV_ERROR_INVALID_ARGUMENT
            : QV_OK);
  }
  for (QVHandle handle : call.handles) QVCloseCodec(handle);
}

INSTANTIATE_TEST_SUITE_P(Rules, StreamsRuleTest, testing::ValuesIn(RuleParams()),
                         [](const testing::TestParamInfo<RuleParam>& info) {
                           // The direction comes first because each rule name occurs once for
                           // decoding and once for encoding, and the names within a suite have to
                           // be unique.
                           return std::string(info.param.direction == Direction::kDecode
                                                  ? "Decode"
                                                  : "Encode") +
                                  info.param.rule.name;
                         });

TEST(StreamsTest, NoStreamsIsAnEmptyCallEvenWithoutArrays) {
  // A count of zero takes precedence over the null check: any one of these arrays being null is
  // refused when the count is 20.
  EXPECT_EQ(QVDecodeStreams(nullptr, nullptr, nullptr, 0), QV_OK);
  EXPECT_EQ(QVEncodeStreams(nullptr, nullptr, nullptr, 0), QV_OK);
}

// Frames of each stream, every third output and input one byte off its
// natural alignment.
TEST(StreamsTest, DecodedStreamsAreEachDecoderAlone) {
  constexpr int kFrames = 12;
  std::vector<QVHandle> together, alone;
  std::vector<std::vector<uint8_t>> coded;
  for (int s = 0; s < kStreams; ++s) {
    together.push_back(OpenDecoder());
    alone.push_back(OpenDecoder());
    coded.push_back(RandomFrames(kFrames, 100 + static_cast<uint32_t>(s)));
  }
  // The extra byte makes room for the shifted outputs. The buffers are used again for every frame,
  // so each frame is compared before the next call overwrites it.
  std::vector<std::vector<uint8_t>> out(kStreams, std::vector<uint8_t>(QV_FRAME_PCM_BYTES + 1));
  for (int f = 0; f < kFrames; ++f) {
    std::vector<const void*> inputs;
    std::vector<void*> outputs;
    for (int s = 0; s < kStreams; ++s) {
      inputs.push_back(coded[s].data() + f * QV_FRAME_BYTES);
      outputs.push_back(out[s].data() + (s % 3 == 0 ? 1 : 0));
    }
    ASSERT_EQ(QVDecodeStreams(together.data(), inputs.data(), outputs.data(), kStreams), QV_OK);
    for (int s = 0; s < kStreams; ++s) {
      std::vector<int16_t> expected(QV_FRAME_SAMPLES);
      uint32_t bytes = 0;
      QVDecode(alone[s], inputs[s], QV_FRAME_BYTES, expected.data(), &bytes, 0);
      // Compared as bytes because every third output starts at an odd address and should not be
      // read through an int16_t pointer.
      ASSERT_EQ(std::memcmp(outputs[s], expected.data(), bytes), 0) << "stream " << s;
    }
  }
  for (int s = 0; s < kStreams; ++s) {
    QVCloseCodec(together[s]);
    QVCloseCodec(alone[s]);
  }
}

TEST(StreamsTest, EncodedStreamsAreEachEncoderAloneAtMixedRates) {
  constexpr int kFrames = 6;
  const uint32_t rates[] = {8000, 11025, 22050, 44100};
  std::vector<QVHandle> together, alone;
  // Has its full size from the start, because OpenEncoder fills in each element by reference. The
  // signal of a stream is made after its encoder is opened, as its length depends on that frame
  // size.
  std::vector<uint32_t> samples(kStreams);
  std::vector<std::vector<int16_t>> signals;
  for (int s = 0; s < kStreams; ++s) {
    const uint32_t rate = rates[s % 4];
    together.push_back(OpenEncoder(rate, samples[s]));
    uint32_t unused = 0;
    alone.push_back(OpenEncoder(rate, unused));
    // With four rates in turn, even streams run at 8000 or 22050 Hz and get a chirp, while odd
    // ones run at 11025 or 44100 Hz and get noise.
    signals.push_back(s % 2 == 0 ? Chirp(rate, samples[s] * kFrames)
                                 : Noise(samples[s] * kFrames, static_cast<uint32_t>(s)));
  }
  for (int f = 0; f < kFrames; ++f) {
    // Every third stream's input starts at an odd address.
    std::vector<std::vector<uint8_t>> inputBytes(kStreams);
    std::vector<const int16_t*> inputs;
    std::vector<std::vector<uint8_t>> coded(kStreams, std::vector<uint8_t>(QV_FRAME_BYTES));
    std::vector<uint8_t*> outputs;
    for (int s = 0; s < kStreams; ++s) {
      const int offset = s % 3 == 0 ? 1 : 0;
      // Two bytes more than the frame needs, which covers the shift by one. For 160 samples the
      // buffer is 322 bytes, and a shifted frame takes bytes 1 to 320.
      inputBytes[s].resize(samples[s] * 2 + 2);
      std::memcpy(inputBytes[s].data() + offset, signals[s].data() + f * samples[s],
                  samples[s] * 2);
      inputs.push_back(reinterpret_cast<const int16_t*>(inputBytes[s].data() + offset));
      outputs.push_back(coded[s].data());
    }
    ASSERT_EQ(QVEncodeStreams(together.data(), inputs.data(), outputs.data(), kStreams), QV_OK);
    for (int s = 0; s < kStreams; ++s) {
      std::vector<uint8_t> expected(QV_FRAME_BYTES);
      // The lone encoder reads the same samples straight from the signal, at their natural
      // alignment, so this comparison covers the odd address as well as the grouping.
      QVEncode(alone[s], signals[s].data() + f * samples[s], expected.data());
      ASSERT_EQ(coded[s], expected) << "stream " << s << " frame " << f;
    }
  }
  for (int s = 0; s < kStreams; ++s) {
    QVCloseCodec(together[s]);
    QVCloseCodec(alone[s]);
  }
}

// A few frames of a few streams each way, made before any setting applies:
// only the library's calls run under it.
struct SomeStreams {
  static constexpr int kSome = 5;
  static constexpr int kFrames = 4;
  std::vector<std::vector<uint8_t>> coded;
  std::vector<std::vector<int16_t>> pcm;
  std::vector<uint32_t> rates;

  SomeStreams() {
    for (int s = 0; s < kSome; ++s) {
      const uint32_t rate = s % 2 == 0 ? 8000 : 44100;
      rates.push_back(rate);
      coded.push_back(RandomFrames(kFrames, 7 + static_cast<uint32_t>(s)));
      // Dividing by 50 gives at least a full frame at both rates. At 8000 Hz it is exactly 160; at
      // 44100 Hz it is 882 where the encoder takes 880, so four frames need 3520 of the 3528
      // samples.
      pcm.push_back(Chirp(rate, rate / 50 * kFrames));
    }
  }
};

// Runs the streams through fresh instances; the decoded and coded bytes
// one after another, and whether every call gave the registers back.
std::vector<uint8_t> CodeStreams(const SomeStreams& streams, bool& registersKept) {
  constexpr int kSome = SomeStreams::kSome;
  std::vector<QVHandle> decoders, encoders;
  std::vector<uint32_t> samples(kSome);
  for (int s = 0; s < kSome; ++s) {
    decoders.push_back(OpenDecoder());
    encoders.push_back(OpenEncoder(streams.rates[s], samples[s]));
  }
  // One buffer for each stream, frame and direction, 2 * 5 * 4 = 40 in all. A frame's five decoded
  // buffers come before its five coded ones: stream 2 of frame 1 uses 12 and 17. A coded frame
  // fills only the start of its buffer, and the zeros behind it are the same in every run.
  std::vector<std::vector<uint8_t>> buffers(2 * kSome * SomeStreams::kFrames,
                                            std::vector<uint8_t>(QV_FRAME_PCM_BYTES));
  std::vector<const void*> frames(kSome);
  std::vector<void*> decoded(kSome);
  std::vector<const int16_t*> inputs(kSome);
  std::vector<uint8_t*> encoded(kSome);
  // Read after the instances are opened, so the comparisons below concern the two stream calls
  // only. The reference is whatever setting the caller has applied, not the default one.
  const quorvel::testing_support::FloatRegisters host =
      quorvel::testing_support::ReadFloatRegisters();
  registersKept = true;
  for (int f = 0; f < SomeStreams::kFrames; ++f) {
    for (int s = 0; s < kSome; ++s) {
      frames[s] = streams.coded[s].data() + f * QV_FRAME_BYTES;
      decoded[s] = buffers[(f * 2) * kSome + s].data();
      inputs[s] = streams.pcm[s].data() + f * samples[s];
      encoded[s] = buffers[(f * 2 + 1) * kSome + s].data();
    }
    const int32_t decodeResult =
        QVDecodeStreams(decoders.data(), frames.data(), decoded.data(), kSome);
    // Read straight after each call, so that a change made by decoding cannot be hidden by the
    // encoding call that follows. Once the flag is false it stays false.
    registersKept = registersKept && quorvel::testing_support::ReadFloatRegisters() == host;
    const int32_t encodeResult =
        QVEncodeStreams(encoders.data(), inputs.data(), encoded.data(), kSome);
    registersKept = registersKept && quorvel::testing_support::ReadFloatRegisters() == host;
    registersKept = registersKept && decodeResult == QV_OK && encodeResult == QV_OK;
  }
  for (int s = 0; s < kSome; ++s) {
    QVCloseCodec(decoders[s]);
    QVCloseCodec(encoders[s]);
  }
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& buffer : buffers)
    out.insert(out.end(), buffer.begin(), buffer.end());
  return out;
}

class StreamsHostSettingTest
    : public testing::TestWithParam<quorvel::testing_support::HostFloatSetting> {};

TEST_P(StreamsHostSettingTest, SameBytesAndTheHostsRegistersGivenBack) {
  const SomeStreams streams;
  bool kept = true;
  const std::vector<uint8_t> expected = CodeStreams(streams, kept);
  // The expected bytes are made before the setting is applied, and the saved environment is put
  // back before the checks, so neither the comparison nor any later test runs under the changed
  // rounding or flush mode.
  std::fenv_t saved;
  std::fegetenv(&saved);
  GetParam().apply();
  const std::vector<uint8_t> got = CodeStreams(streams, kept);
  std::fesetenv(&saved);
  EXPECT_TRUE(kept) << "a call changed the host's registers, or failed";
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StreamsHostSettingTest,
    testing::ValuesIn(quorvel::testing_support::HostFloatSettings()),
    [](const testing::TestParamInfo<quorvel::testing_support::HostFloatSetting>& info) {
      return std::string(info.param.name);
    });

}  // namespace

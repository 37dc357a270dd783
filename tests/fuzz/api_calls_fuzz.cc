// Fuzz target "api_calls": the bytes are a program of calls of the eleven
// exported functions on three instance slots and a null handle, in any
// order and with any arguments: decoding and encoding before
// initialization, freeing twice, re-initializing at another rate, property
// ids 0 to 65535 at any flavor index, and null pointers wherever the
// interface accepts them. A model of what each call promises the host
// checks every answer; buffers are exactly as large as promised, so that
// the sanitizers see any access beyond them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Reads the program; past its end every value is 0.
class Program {
 public:
  Program(const uint8_t* data, size_t size) : data_(data), left_(size) {}

  bool done() const { return left_ == 0; }
  uint8_t Byte() {
    if (left_ == 0) return 0;
    --left_;
    return *data_++;
  }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  // Up to `count` bytes of the program itself, as call data.
  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, left_);
    std::vector<uint8_t> out(data_, data_ + count);
    data_ += count;
    left_ -= count;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t left_;
};

enum class Call : uint8_t {
  kOpenCodec,
  kCloseCodec,
  kGetNumberOfFlavors,
  kGetFlavorProperty,
  kSetFlavor,
  kInitDecoder,
  kDecode,
  kFreeDecoder,
  kInitEncoder,
  kEncode,
  kFreeEncoder,
  kCount,
};

// What the host may expect of one slot.
struct Slot {
  QVHandle handle = nullptr;
  bool decoderReady = false;
  uint32_t encoderInputSamples = 0;  // 0: QVEncode must refuse
};

// The last property value handed out, with a copy of its bytes.
struct HeldProperty {
  const uint8_t* value = nullptr;
  std::vector<uint8_t> bytes;
};

// Encoding at 44100 Hz costs far more than any other call under the
// sanitizers; a few frames per program reach every path.
constexpr int kMaxEncodesPerProgram = 6;
constexpr size_t kMaxDecodeBytes = 8 * QV_FRAME_BYTES + 37;
constexpr int kPcmLimit = 24570;

constexpr std::array<uint32_t, 4> kEncoderRates = {8000, 11025, 22050, 44100};
constexpr std::array<uint32_t, 4> kEncoderFrameSamples = {160, 220, 440, 880};

uint32_t FrameSamplesAt(uint32_t rate) {
  for (size_t i = 0; i < kEncoderRates.size(); ++i) {
    if (kEncoderRates[i] == rate) return kEncoderFrameSamples[i];
  }
  return 0;
}

class Session {
 public:
  ~Session() {
    for (Slot& slot : slots_) QVCloseCodec(slot.handle);
  }

  void Run(Program& program) {
    while (!program.done()) {
      const auto call = static_cast<Call>(program.Byte() % static_cast<uint8_t>(Call::kCount));
      // The last slot stands for a null handle (or, where the handle is not
      // examined, for a pointer to nothing); it never holds an instance.
      const size_t which = program.Byte() % slots_.size();
      Perform(call, slots_[which], which == kNullSlot, program);
      slots_[kNullSlot] = Slot();
    }
  }

 private:
  static constexpr size_t kNullSlot = 3;

  void Perform(Call call, Slot& slot, bool nullSlot, Program& program) {
    switch (call) {
      case Call::kOpenCodec:
        return OpenCodec(slot, nullSlot, program);
      case Call::kCloseCodec:
        QV_FUZZ_CHECK(QVCloseCodec(slot.handle) == QV_OK);
        slot = Slot();
        return;
      case Call::kGetNumberOfFlavors:
        QV_FUZZ_CHECK(QVGetNumberOfFlavors(UnexaminedHandle(slot)) == 1);
        return;
      case Call::kGetFlavorProperty:
        return GetFlavorProperty(slot, program);
      case Call::kSetFlavor:
        QV_FUZZ_CHECK(QVSetFlavor(slot.handle, program.U16()) ==
                      (slot.handle == nullptr ? QV_ERROR_INVALID_ARGUMENT : QV_OK));
        return;
      case Call::kInitDecoder:
        return InitDecoder(slot, program);
      case Call::kDecode:
        return Decode(slot, program);
      case Call::kFreeDecoder:
        // Nothing to release: the decoder goes on decoding.
        QVFreeDecoder(slot.handle);
        return;
      case Call::kInitEncoder:
        return InitEncoder(slot, program);
      case Call::kEncode:
        return Encode(slot, program);
      case Call::kFreeEncoder:
        QVFreeEncoder(slot.handle);
        slot.encoderInputSamples = 0;
        return;
      case Call::kCount:
        return;
    }
  }

  // Functions that do not examine their handle get a pointer to nothing in
  // place of the null slot.
  static QVHandle UnexaminedHandle(const Slot& slot) {
    return slot.handle != nullptr ? slot.handle : reinterpret_cast<QVHandle>(uintptr_t{0x10});
  }

  static void OpenCodec(Slot& slot, bool nullSlot, Program& program) {
    const uint32_t reserved = program.U32();
    if (nullSlot) {
      QV_FUZZ_CHECK(QVOpenCodec2(nullptr, reserved) == QV_OK);
      return;
    }
    QVCloseCodec(slot.handle);
    slot = Slot();
    QV_FUZZ_CHECK(QVOpenCodec2(&slot.handle, reserved) == QV_OK);
    QV_FUZZ_CHECK(slot.handle != nullptr);
  }

  void GetFlavorProperty(const Slot& slot, Program& program) {
    const uint8_t choice = program.Byte();
    // Mostly flavor 0 and the named ids, but any value at all.
    const uint16_t flavor = (choice & 1) ? program.U16() : 0;
    const uint16_t id = (choice & 2) ? program.U16() : program.Byte() % 24;
    if (choice & 4) {
      QV_FUZZ_CHECK(QVGetFlavorProperty(UnexaminedHandle(slot), flavor, id, nullptr) == nullptr);
      return;
    }
    uint16_t size = 0xBEEF;
    const auto* value =
        static_cast<const uint8_t*>(QVGetFlavorProperty(UnexaminedHandle(slot), flavor, id, &size));
    QV_FUZZ_CHECK((value == nullptr) == (size == 0));
    const bool exists = flavor == 0 && (id <= 7 || id == 19 || id == 20);
    const bool text = id == QV_PROPERTY_FLAVOR_NAME || id == QV_PROPERTY_FLAVOR_DESCRIPTION ||
                      id == QV_PROPERTY_FLAVOR_LABEL;
    if (!exists) QV_FUZZ_CHECK(value == nullptr);
    if (exists && !text) QV_FUZZ_CHECK(value != nullptr);
    if (value != nullptr && text) {
      QV_FUZZ_CHECK(value[size - 1] == 0);
      QV_FUZZ_CHECK(size <= (id == QV_PROPERTY_FLAVOR_NAME ? 50 : 256));
    }
    if (flavor != 0) {
      // Another flavor's query leaves the value handed out before alone.
      if (held_.value != nullptr) {
        QV_FUZZ_CHECK(std::memcmp(held_.value, held_.bytes.data(), held_.bytes.size()) == 0);
      }
      return;
    }
    held_.value = value;
    held_.bytes.assign(value, value + (value == nullptr ? 0 : size));
  }

  static void InitDecoder(Slot& slot, Program& program) {
    const uint8_t choice = program.Byte();
    QVAudioFormat format = {8000, 16, 1};
    if (choice & 1) format = {program.U32(), program.U16(), program.U16()};
    const QVAudioFormat* formatArgument = (choice & 2) ? nullptr : &format;
    if (slot.handle == nullptr || formatArgument == nullptr) {
      QV_FUZZ_CHECK(QVInitDecoder(slot.handle, formatArgument) == QV_ERROR_INVALID_ARGUMENT);
      return;
    }
    const bool supported =
        format.sampleRate == 8000 && format.bitsPerSample == 16 && format.channels == 1;
    const quorvel::DecoderState before = slot.handle->decoder;
    const int32_t result = QVInitDecoder(slot.handle, formatArgument);
    if (!supported) {
      QV_FUZZ_CHECK(result == QV_ERROR_FORMAT);
      QV_FUZZ_CHECK(std::memcmp(&before, &slot.handle->decoder, sizeof(before)) == 0);
      return;
    }
    QV_FUZZ_CHECK(result == QV_OK);
    slot.decoderReady = true;
  }

  static void Decode(const Slot& slot, Program& program) {
    const uint8_t choice = program.Byte();
    const std::vector<uint8_t> coded = program.Bytes(program.U16() % (kMaxDecodeBytes + 1));
    const size_t frames = slot.decoderReady ? coded.size() / QV_FRAME_BYTES : 0;
    // Room for exactly the promised samples (new[] of 0 is a valid pointer).
    const std::unique_ptr<int16_t[]> pcm(new int16_t[frames * QV_FRAME_SAMPLES]);
    uint32_t outputBytes = 0xFFFFFFFF;
    // An empty vector's data() may be null; any pointer serves a call that
    // reads nothing.
    const void* input = (choice & 1)    ? nullptr
                        : coded.empty() ? static_cast<const void*>(&choice)
                                        : coded.data();
    // With a null input any length may be claimed: nothing may be read.
    const uint32_t inputBytes = (choice & 1) ? program.U32() : static_cast<uint32_t>(coded.size());
    void* output = (choice & 2) ? nullptr : pcm.get();
    uint32_t* outputBytesArgument = (choice & 4) ? nullptr : &outputBytes;
    const int32_t result =
        QVDecode(slot.handle, input, inputBytes, output, outputBytesArgument, program.U32());
    if (slot.handle == nullptr || input == nullptr || output == nullptr ||
        outputBytesArgument == nullptr) {
      QV_FUZZ_CHECK(result == QV_ERROR_INVALID_ARGUMENT);
      if (outputBytesArgument != nullptr) QV_FUZZ_CHECK(outputBytes == 0);
      return;
    }
    QV_FUZZ_CHECK(result == QV_OK);
    QV_FUZZ_CHECK(outputBytes == frames * QV_FRAME_PCM_BYTES);
    for (size_t i = 0; i < frames * QV_FRAME_SAMPLES; ++i) {
      QV_FUZZ_CHECK(pcm[i] >= -kPcmLimit && pcm[i] <= kPcmLimit);
    }
  }

  static void InitEncoder(Slot& slot, Program& program) {
    const uint8_t choice = program.Byte();
    uint32_t rate = kEncoderRates[(choice >> 2) % kEncoderRates.size()];
    if (choice & 1) rate = program.U32();
    // The record's other fields are sentinels: a refused rate leaves them.
    QVEncoderSetup setup = {0xA5A5A5A5, 0x5A5A5A5A, {rate, program.U16(), program.U16()}};
    const QVEncoderSetup before = setup;
    QVEncoderSetup* setupArgument = (choice & 2) ? nullptr : &setup;
    const int32_t result = QVInitEncoder(slot.handle, setupArgument);
    if (slot.handle == nullptr || setupArgument == nullptr) {
      QV_FUZZ_CHECK(result == QV_ERROR_INVALID_ARGUMENT);
      return;
    }
    const uint32_t frameSamples = FrameSamplesAt(rate);
    if (frameSamples == 0) {
      // Refused: the record and the encoder stay as they were.
      QV_FUZZ_CHECK(result == QV_ERROR_FORMAT);
      QV_FUZZ_CHECK(std::memcmp(&before, &setup, sizeof(setup)) == 0);
      return;
    }
    QV_FUZZ_CHECK(result == QV_OK);
    QV_FUZZ_CHECK(setup.inputSamplesPerFrame == frameSamples && setup.frameBytes == QV_FRAME_BYTES);
    slot.encoderInputSamples = frameSamples;
  }

  void Encode(const Slot& slot, Program& program) {
    const uint8_t choice = program.Byte();
    if (encodes_ == kMaxEncodesPerProgram) return;
    ++encodes_;
    // Exactly one frame of input, or a single sample where nothing may be
    // read; the samples come from the program, repeated.
    const std::vector<uint8_t> pattern = program.Bytes(program.Byte() % 17);
    std::vector<int16_t> input(std::max<uint32_t>(slot.encoderInputSamples, 1));
    for (size_t i = 0; i < input.size() && !pattern.empty(); ++i) {
      input[i] = static_cast<int16_t>(pattern[i % pattern.size()] << 8 |
                                      pattern[(i + 1) % pattern.size()]);
    }
    const std::unique_ptr<uint8_t[]> output(new uint8_t[QV_FRAME_BYTES]);
    std::fill(output.get(), output.get() + QV_FRAME_BYTES, 0xC3);
    const int16_t* inputArgument = (choice & 1) ? nullptr : input.data();
    uint8_t* outputArgument = (choice & 2) ? nullptr : output.get();
    const int32_t result = QVEncode(slot.handle, inputArgument, outputArgument);
    bool written = false;
    if (slot.handle == nullptr || inputArgument == nullptr || outputArgument == nullptr) {
      QV_FUZZ_CHECK(result == QV_ERROR_INVALID_ARGUMENT);
    } else if (slot.encoderInputSamples == 0) {
      QV_FUZZ_CHECK(result == QV_ERROR_FORMAT);
    } else {
      QV_FUZZ_CHECK(result == QV_OK);
      written = true;
      for (float sample : slot.handle->encoder.adaptation.SampleHistory) {
        QV_FUZZ_CHECK(std::isfinite(sample) && std::fabs(sample) <= quorvel::kSampleLimit);
      }
    }
    if (!written) {
      QV_FUZZ_CHECK(std::all_of(output.get(), output.get() + QV_FRAME_BYTES,
                                [](uint8_t b) { return b == 0xC3; }));
    }
  }

  std::array<Slot, kNullSlot + 1> slots_;
  HeldProperty held_;
  int encodes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Program program(data, size);
  Session().Run(program);
  return 0;
}

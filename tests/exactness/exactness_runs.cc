/*
 * Turns codec output and state into 64-bit hashes and defines the decoder runs, then joins them
 * with the encoder runs in one table. DecodeRun is the common loop: each decoder run hands it a
 * callable that writes the next frame, and it decodes that frame alone or as the last of a group.
 * The group width is shared by the whole process and is read when a run starts, so it has to be
 * set before the run is called.
 */
#include "tests/exactness/exactness_runs.h"

#include <cstring>

#include "frame/frame_bitstream.h"
#include "tests/exactness/encoder_runs.h"

namespace quorvel {
namespace {

// Must lie between 1 and kStreamsPerGroup: the runs index arrays of that size with width - 1. It
// keeps its value until set again, so a test that widens it has to put it back.
int runGroupWidth = 1;

}  // namespace

void SetRunGroupWidth(int width) { runGroupWidth = width; }

int RunGroupWidth() { return runGroupWidth; }

void Digest::Add(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    // FNV-1a mixes the byte in before multiplying; swapping the two lines gives a different hash.
    // The product wraps modulo 2^64. Bytes are chained one by one, so how they are split between
    // calls makes no difference.
    hash_ ^= p[i];
    hash_ *= 1099511628211ull;
  }
}

void Digest::AddFloats(const float* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t bits;
    // Copying the bits keeps apart values that compare equal, such as 0.0f and -0.0f, and lets
    // NaNs be compared by payload.
    std::memcpy(&bits, &values[i], sizeof bits);
    AddInt32(static_cast<int32_t>(bits));
  }
}

void Digest::AddInt32(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // Shifts fix the byte order whatever the host's own is: -2 goes in as fe ff ff ff.
  const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  Add(bytes, sizeof bytes);
}

void Digest::AddPcm(const int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits = static_cast<uint16_t>(samples[i]);
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
    Add(bytes, sizeof bytes);
  }
}

// As with the encoder's digest, the order of the calls is part of the result. This one also takes
// in SynthesisBandwidthFactors, which EncoderStateDigest leaves out.
uint64_t DecoderStateDigest(const DecoderState& state) {
  Digest d;
  d.AddInt32(static_cast<int32_t>(state.samplesPerFrame));
  d.AddInt32(static_cast<int32_t>(state.frameBytes));
  d.AddFloats(state.SynthesisMemory.data(), state.SynthesisMemory.size());
  const BackwardAdaptationState& a = state.adaptation;
  d.AddFloats(a.SampleHistory.data(), a.SampleHistory.size());
  d.AddFloats(a.logGains.GainPredictorMemory.data(), a.logGains.GainPredictorMemory.size());
  d.AddFloats(a.logGains.LogGainHistory.data(), a.logGains.LogGainHistory.size());
  d.AddInt32(a.historySlot);
  d.AddInt32(a.VectorPhase);
  d.AddInt32(a.AdaptationToggle);
  d.AddFloats(a.SynthesisCoefficients.data(), a.SynthesisCoefficients.size());
  d.AddFloats(a.SynthesisBandwidthFactors.data(), a.SynthesisBandwidthFactors.size());
  d.AddFloats(a.synthesisWindow.buffer.data(), a.synthesisWindow.buffer.size());
  d.AddFloats(a.synthesisWindow.recursive.data(), a.synthesisWindow.recursive.size());
  d.AddFloats(a.GainPredictorCoefficients.data(), a.GainPredictorCoefficients.size());
  d.AddFloats(a.gainWindow.buffer.data(), a.gainWindow.buffer.size());
  d.AddFloats(a.gainWindow.recursive.data(), a.gainWindow.recursive.size());
  return d.value();
}

namespace {

void RandomFrame(Random& random, uint8_t* frame) {
  for (int i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<uint8_t>(random.Next() >> 56);
}

// Frames in stretches of one loudness: the smallest gain magnitude, the
// largest, any gain, and the all-zero and all-ones bit patterns. The quiet
// stretches let the gain predictor fall back from its limit; the loud ones
// drive the reconstruction into its limit of -4095..4095.
void StretchFrame(Random& random, int mode, uint8_t* frame) {
  // Modes 3 and 4 return without drawing from `random`, so such frames leave its sequence where it
  // was.
  if (mode == 3) {
    std::memset(frame, 0, kFrameBytes);
    return;
  }
  if (mode == 4) {
    std::memset(frame, 0xFF, kFrameBytes);
    return;
  }
  FrameCodewords codewords;
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    // One draw serves a whole vector: bit 0 is the sign, bits 1 and 2 the magnitude, and bits 8
    // upwards the shape. The remainder keeps the shape below the count that ShapesSearched gives
    // for this vector.
    const uint64_t r = random.Next();
    const int shapes = ShapesSearched(v);
    const int shape = static_cast<int>((r >> 8) % shapes);
    const int sign = static_cast<int>(r & 1) * 4;
    int magnitude = static_cast<int>((r >> 1) & 3);
    if (mode == 0) magnitude = 0;
    if (mode == 1) magnitude = 3;
    // With r = 0x507 and more than five shapes, shape 5, sign 4 and magnitude 3 give 5 * 8 + 4 + 3
    // = 47; mode 0 would make it 44.
    codewords[v] = static_cast<Codeword>(shape * 8 + sign + magnitude);
  }
  PackFrame(frame, codewords);
}

// Decodes `frames` frames from a new decoder; `reinitEvery` > 0 starts the
// decoder over (keeping its filter memory and histories) at that interval.
// In a group, the companions decode random frames of their own.
template <typename MakeFrame>
RunDigests DecodeRun(int frames, int reinitEvery, MakeFrame makeFrame) {
  // One run at a time; kept off the stack.
  static DecoderState states[kStreamsPerGroup];
  static uint8_t coded[kStreamsPerGroup][kFrameBytes];
  static int16_t pcm[kStreamsPerGroup][kFrameSamples];
  const int width = RunGroupWidth();
  DecoderState* group[kStreamsPerGroup];
  const uint8_t* framesOf[kStreamsPerGroup];
  int16_t* pcmOf[kStreamsPerGroup];
  for (int s = 0; s < width; ++s) {
    // Clears what the previous run left in the static array; InitDecoder alone would keep the
    // filter memory and histories.
    states[s] = DecoderState{};
    InitDecoder(states[s]);
    group[s] = &states[s];
    framesOf[s] = coded[s];
    pcmOf[s] = pcm[s];
  }
  DecoderState& state = states[width - 1];
  Random companions(0xc0de);
  Digest output;
  for (int f = 0; f < frames; ++f) {
    // Restarts the run's own decoder but not the companions. With 10000 frames and an interval of
    // 2500 this happens before frames 2500, 5000 and 7500.
    if (reinitEvery > 0 && f > 0 && f % reinitEvery == 0) InitDecoder(state);
    // Companions draw from their own generator, so the run's frames are the same at every width
    // and its digests can be compared across widths.
    for (int s = 0; s + 1 < width; ++s) RandomFrame(companions, coded[s]);
    // Called once per frame in increasing order, which the callables rely on because they carry a
    // generator, and in one case a mode, from frame to frame.
    makeFrame(f, coded[width - 1]);
    if (width == 1) {
      DecodeFrame(state, coded[0], pcm[0]);
    } else {
      DecodeFrames(group, framesOf, pcmOf, width);
    }
    output.AddPcm(pcm[width - 1], kFrameSamples);
  }
  return {output.value(), DecoderStateDigest(state)};
}

RunDigests DecodeRandom() {
  Random random(1);
  // Capturing by reference is enough, since DecodeRun finishes before `random` goes out of scope.
  return DecodeRun(100000, 0, [&](int, uint8_t* frame) { RandomFrame(random, frame); });
}

RunDigests DecodeReinitialized() {
  Random random(2);
  return DecodeRun(10000, 2500, [&](int, uint8_t* frame) { RandomFrame(random, frame); });
}

RunDigests DecodeStretches() {
  Random random(3);
  int mode = 0;
  return DecodeRun(10000, 0, [&](int f, uint8_t* frame) {
    // Picks a new mode every 25 frames, 400 times in the run. Frame 0 draws one too, so the
    // initial 0 is never used. The draw shares the generator with the codewords, so changing the
    // interval changes the frames as well.
    if (f % 25 == 0) mode = static_cast<int>(random.Next() % 5);
    StretchFrame(random, mode, frame);
  });
}

}  // namespace

const std::vector<ExactnessRun>& ExactnessRuns() {
  // Built once, on first use. Fetching the encoder rows through a function means they exist by
  // then, whichever file's statics are initialised first.
  static const std::vector<ExactnessRun> runs = [] {
    std::vector<ExactnessRun> all = {
        {"decode_random", DecodeRandom},
        {"decode_reinitialized", DecodeReinitialized},
        {"decode_stretches", DecodeStretches},
    };
    const std::vector<ExactnessRun>& encoder = EncoderRuns();
    all.insert(all.end(), encoder.begin(), encoder.end());
    return all;
  }();
  return runs;
}

}  // namespace quorvel

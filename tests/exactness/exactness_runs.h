// Long deterministic runs of the codec whose whole output and final state
// are reduced to 64-bit digests. The same runs serve three checks: the
// digests against values recorded from the straightforward arithmetic, the
// shipped core against a copy built without optimisation, and every
// instruction-set path of the synthesis filter against the others.
#ifndef QUORVEL_TESTS_EXACTNESS_EXACTNESS_RUNS_H
#define QUORVEL_TESTS_EXACTNESS_EXACTNESS_RUNS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/decoder.h"

namespace quorvel {

// FNV-1a, 64 bits.
class Digest {
 public:
  void Add(const void* bytes, std::size_t count);
  void AddFloats(const float* values, std::size_t count);  // by bit pattern
  void AddInt32(int32_t value);
  void AddPcm(const int16_t* samples, std::size_t count);  // little-endian
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;
};

// Every field the decoder carries from frame to frame, in a fixed order.
uint64_t DecoderStateDigest(const DecoderState& state);

// splitmix64: a fixed sequence on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

struct RunDigests {
  uint64_t output;  // every PCM sample or coded byte the run produced
  uint64_t state;   // the codec state after the run
};

struct ExactnessRun {
  const char* name;
  RunDigests (*run)();
};

// How many streams the runs code at once: with 1 each run's codec works
// alone; with more, the run's codec is the last of a group coded through
// DecodeFrames or EncodeFrames, beside companions of other content (random
// frames; noise at every input rate), whose output is dropped. Either way
// the run's digests are its own.
void SetRunGroupWidth(int width);
int RunGroupWidth();

// The runs, each from a fixed seed and a new codec. An encoder run appends
// its row here: encode at one rate, digest the coded bytes and the encoder
// state, then decode them and fold the PCM in as well.
const std::vector<ExactnessRun>& ExactnessRuns();

}  // namespace quorvel

#endif  // QUORVEL_TESTS_EXACTNESS_EXACTNESS_RUNS_H

// Inputs shared by the codec tests: the bundled speech clips and a few
// synthetic signals, as 16-bit mono samples.
#ifndef QUORVEL_TESTS_SUPPORT_TEST_SIGNALS_H
#define QUORVEL_TESTS_SUPPORT_TEST_SIGNALS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace quorvel::testing_support {

struct Pcm {
  uint32_t sampleRate = 0;
  std::vector<int16_t> samples;
};

// Reads a 16-bit mono PCM WAV file; an empty result when it is not one.
inline Pcm ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  Pcm pcm;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return pcm;
  }
  size_t at = 12;
  uint32_t rate = 0;
  bool mono16 = false;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (body + size > bytes.size()) break;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      const uint16_t format = static_cast<uint16_t>(bytes[body] | (bytes[body + 1] << 8));
      const uint16_t channels = static_cast<uint16_t>(bytes[body + 2] | (bytes[body + 3] << 8));
      const uint16_t bits = static_cast<uint16_t>(bytes[body + 14] | (bytes[body + 15] << 8));
      rate = u32(body + 4);
      mono16 = format == 1 && channels == 1 && bits == 16;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && mono16) {
      pcm.sampleRate = rate;
      pcm.samples.resize(size / 2);
      for (size_t i = 0; i < pcm.samples.size(); ++i) {
        pcm.samples[i] = static_cast<int16_t>(bytes[body + 2 * i] | (bytes[body + 2 * i + 1] << 8));
      }
      return pcm;
    }
    at = body + size + (size & 1);
  }
  return pcm;
}

inline std::string DataPath(const std::string& name) {
  return std::string(QUORVEL_TEST_DATA_DIR) + "/" + name;
}

// A chirp with a slow amplitude envelope: voiced-like, wide-band content.
inline std::vector<int16_t> Chirp(uint32_t rate, size_t count) {
  std::vector<int16_t> out(count);
  double phase = 0.0;
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double frequency = 100.0 + 3400.0 * std::fmod(t / 3.0, 1.0);
    phase += 2.0 * M_PI * frequency / rate;
    const double envelope = 0.55 + 0.45 * std::sin(2.0 * M_PI * 0.7 * t);
    out[n] = static_cast<int16_t>(std::lround(12000.0 * envelope * std::sin(phase)));
  }
  return out;
}

// A chirp, then digital silence in which the filter memories decay into the
// subnormal range, then the chirp again.
inline std::vector<int16_t> ChirpAndSilence(uint32_t rate) {
  const std::vector<int16_t> clip = Chirp(rate, static_cast<size_t>(rate));
  std::vector<int16_t> input(clip.begin(), clip.end());
  input.resize(input.size() + rate / 2, 0);
  input.insert(input.end(), clip.begin(), clip.begin() + rate / 2);
  return input;
}

// Uniform white noise over the whole 16-bit range, from a fixed seed: the
// top 16 bits of each 32-bit draw. std::uniform_int_distribution is not
// used because each C++ library maps the draws its own way (libstdc++'s
// gives exactly these values; libc++'s, which emscripten uses, others).
inline std::vector<int16_t> Noise(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> out(count);
  for (auto& s : out) s = static_cast<int16_t>(static_cast<int32_t>(rng() >> 16) - 32768);
  return out;
}

// Full-scale square wave: drives the reconstruction into its limits.
inline std::vector<int16_t> Square(uint32_t rate, size_t count, double frequency) {
  std::vector<int16_t> out(count);
  for (size_t n = 0; n < count; ++n) {
    out[n] = std::fmod(n * frequency / rate, 1.0) < 0.5 ? 32767 : -32768;
  }
  return out;
}

// Bytes of `count` pseudo-random coded frames.
inline std::vector<uint8_t> RandomFrames(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(count * 38);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_SUPPORT_TEST_SIGNALS_H

// Times real time through the exported functions, without Google
// Benchmark: the Wine suite builds this program against quorvel.dll's import
// library, and every Linux build against libquorvel.so, so that one program
// times a DLL under Wine and the Linux build of its width (bench/windows_speed
// runs them side by side on one core).
//
//   wine build/windows64/bin/dll_speed.exe
//   build/release/bench/dll_speed
//
// Decodes the coded speech clip and encodes speech at each input rate (the
// 44100 Hz clip stands in for 11025 and 22050 Hz), each again and again for
// at least a second of one core, and prints seconds of audio per second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "api/quorvel.h"
#include "bench/bench_inputs.h"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMinimumSeconds = 1.0;

// Runs `pass` (which handles `audioSeconds` of audio) until the minimum
// time has passed and returns the audio seconds handled per second.
template <typename Pass>
double TimesRealTime(double audioSeconds, Pass pass) {
  const Clock::time_point start = Clock::now();
  double elapsed = 0.0;
  int passes = 0;
  do {
    pass();
    ++passes;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < kMinimumSeconds);
  return passes * audioSeconds / elapsed;
}

bool ReportDecoding() {
  const std::vector<uint8_t>& coded = SpeechFrames();
  QVHandle codec = nullptr;
  QVOpenCodec2(&codec, 0);
  const QVAudioFormat format = {8000, 16, 1};
  if (codec == nullptr || coded.empty() || QVInitDecoder(codec, &format) != QV_OK) {
    QVCloseCodec(codec);
    return false;
  }
  const size_t frames = coded.size() / QV_FRAME_BYTES;
  std::vector<int16_t> pcm(frames * QV_FRAME_SAMPLES);
  const double speed = TimesRealTime(frames / kFramesPerSecond, [&] {
    uint32_t outputBytes = 0;
    QVDecode(codec, coded.data(), static_cast<uint32_t>(coded.size()), pcm.data(), &outputBytes, 0);
  });
  QVCloseCodec(codec);
  std::printf("decoding             %8.0f x real time\n", speed);
  return true;
}

bool ReportEncoding(uint32_t rate, const std::vector<int16_t>& input) {
  QVHandle codec = nullptr;
  QVOpenCodec2(&codec, 0);
  QVEncoderSetup setup = {0, 0, {rate, 16, 1}};
  if (codec == nullptr || input.empty() || QVInitEncoder(codec, &setup) != QV_OK) {
    QVCloseCodec(codec);
    return false;
  }
  const size_t perFrame = setup.inputSamplesPerFrame;
  const size_t frames = input.size() / perFrame;
  std::vector<uint8_t> coded(frames * QV_FRAME_BYTES);
  const double speed = TimesRealTime(static_cast<double>(frames * perFrame) / rate, [&] {
    for (size_t f = 0; f < frames; ++f) {
      QVEncode(codec, &input[f * perFrame], &coded[f * QV_FRAME_BYTES]);
    }
  });
  QVFreeEncoder(codec);
  QVCloseCodec(codec);
  std::printf("encoding at %5u Hz %8.0f x real time\n", static_cast<unsigned>(rate), speed);
  return true;
}

int Run() {
  const std::vector<int16_t> speech8000 = SpeechClip(8000);
  const std::vector<int16_t> speech44100 = SpeechClip(44100);
  bool ok = ReportDecoding();
  ok = ReportEncoding(8000, speech8000) && ok;
  for (uint32_t rate : {11025u, 22050u, 44100u}) ok = ReportEncoding(rate, speech44100) && ok;
  if (!ok) std::fprintf(stderr, "dll_speed: a speech clip is missing or the codec refused it\n");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace quorvel::bench

int main() { return quorvel::bench::Run(); }

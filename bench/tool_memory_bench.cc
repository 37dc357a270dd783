// The quorvel tool on long inputs: it works frame by frame, so its peak
// resident memory must not grow with the input. Each benchmark runs the
// built tool as a child process on 1, 10 and 60 minutes of speech (the
// bundled clip, looped) fed through a pipe, and reports the child's peak
// resident set (peak_rss_KiB, from wait4) and its speed (x_real_time).
//
//   build/release/bench/tool_memory_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"

namespace quorvel::bench {
namespace {

struct ChildRun {
  bool ok = false;
  long peakRssKiB = 0;
  double seconds = 0.0;
};

// Runs the tool with `arguments`, stdout to /dev/null, and writes `head`
// then `body` `repeats` times to its stdin.
ChildRun RunTool(const std::vector<std::string>& arguments, const std::vector<uint8_t>& head,
                 const std::vector<uint8_t>& body, size_t repeats) {
  ChildRun run;
  int in[2];
  if (pipe(in) != 0) return run;
  signal(SIGPIPE, SIG_IGN);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    close(in[1]);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    std::string tool = QUORVEL_TOOL_PATH;
    argv.push_back(tool.data());
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  auto send = [&](const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = write(in[1], bytes.data() + done, bytes.size() - done);
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  };
  bool sent = send(head);
  for (size_t r = 0; sent && r < repeats; ++r) sent = send(body);
  close(in[1]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakRssKiB = usage.ru_maxrss;
  run.ok = sent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::vector<uint8_t> LittleEndian(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  return bytes;
}

// A WAV header as a stream writes it: sizes unknown.
std::vector<uint8_t> StreamWavHeader() {
  const uint8_t header[44] = {'R', 'I', 'F',  'F',  0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',  'V',
                              'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,    0,
                              1,   0,   0x40, 0x1F, 0,    0,    0x80, 0x3E, 0,    0,    2,
                              0,   16,  0,    'd',  'a',  't',  'a',  0xFF, 0xFF, 0xFF, 0xFF};
  return std::vector<uint8_t>(header, header + sizeof header);
}

// Runs the tool on state.range(0) minutes of `body` (which lasts
// `bodySeconds`, looped) after `head`, once, and reports the figures.
void RunForMinutes(benchmark::State& state, const std::vector<std::string>& arguments,
                   const std::vector<uint8_t>& head, const std::vector<uint8_t>& body,
                   double bodySeconds) {
  const auto repeats =
      static_cast<size_t>(static_cast<double>(state.range(0)) * 60 / bodySeconds) + 1;
  const double audioSeconds = bodySeconds * static_cast<double>(repeats);
  for (auto _ : state) {
    const ChildRun run = RunTool(arguments, head, body, repeats);
    if (!run.ok) {
      state.SkipWithError("the tool failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["peak_rss_KiB"] = static_cast<double>(run.peakRssKiB);
    state.counters["audio_minutes"] = audioSeconds / 60.0;
    state.counters["x_real_time"] = audioSeconds / run.seconds;
  }
}

// encode - /dev/null: a WAV stream on stdin, through libsndfile.
void BM_EncodeWavStream(benchmark::State& state) {
  const std::vector<uint8_t> clip = LittleEndian(SpeechClip(8000));
  RunForMinutes(state, {"encode", "--quiet", "-", "/dev/null"}, StreamWavHeader(), clip,
                static_cast<double>(clip.size() / 2) / 8000.0);
}

// decode - /dev/null: coded frames on stdin, WAV out.
void BM_DecodeStream(benchmark::State& state) {
  const std::vector<uint8_t>& frames = SpeechFrames();
  RunForMinutes(state, {"decode", "--quiet", "-", "/dev/null"}, {}, frames,
                static_cast<double>(frames.size() / kFrameBytes) / kFramesPerSecond);
}

void InputLengths(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("minutes")->Arg(1)->Arg(10)->Arg(60);
  benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK(BM_EncodeWavStream)->Apply(InputLengths);
BENCHMARK(BM_DecodeStream)->Apply(InputLengths);

}  // namespace
}  // namespace quorvel::bench

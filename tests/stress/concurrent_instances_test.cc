// 200 decoder and 16 encoder instances, all open at once, worked on by a
// pool of threads: each instance's calls come in order but from whichever
// thread is free, interleaved with every other instance's. Each instance's
// output must equal what it gives when it runs alone on one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/quorvel.h"
#include "tests/support/test_signals.h"

namespace {

namespace signals = quorvel::testing_support;

constexpr int kDecoders = 200;
constexpr int kEncoders = 16;
constexpr int kPoolThreads = 8;

// One instance's work: its input, how much of it each call takes, and the
// output collected so far.
struct Job {
  std::string name;
  bool encoder = false;
  uint32_t rate = 8000;
  std::vector<uint8_t> coded;  // decoder input, encoder output
  std::vector<int16_t> pcm;    // decoder output, encoder input
  size_t framesPerCall = 1;
  size_t framesDone = 0;
  size_t frames = 0;
  QVHandle handle = nullptr;
};

std::vector<int16_t> EncoderInput(int index, uint32_t rate) {
  const size_t count = rate * 3;  // 3 s
  switch (index % 4) {
    case 0:
      return signals::Chirp(rate, count);
    case 1:
      return signals::Noise(count, 300 + index);
    case 2:
      return signals::Square(rate, count, 97.0 + 31 * index);
    default: {
      const signals::Pcm speech = signals::ReadWav(signals::DataPath("speech_44100.wav"));
      // Every fourth sample of the 44100 Hz clip, from a different start.
      std::vector<int16_t> out(count);
      for (size_t n = 0; n < count; ++n)
        out[n] = speech.samples[(index * 4000 + 4 * n) % speech.samples.size()];
      return out;
    }
  }
}

// Fresh jobs: decoders on random streams of 1 to 3 s, encoders at
// the four rates on chirps, noise, square waves and speech.
std::vector<Job> MakeJobs() {
  std::vector<Job> jobs;
  for (int i = 0; i < kDecoders; ++i) {
    Job job;
    job.name = "decoder " + std::to_string(i);
    job.frames = 50 + (i % 3) * 50;
    job.coded = signals::RandomFrames(job.frames, 5000 + i);
    job.framesPerCall = 1 + i % 7;
    jobs.push_back(std::move(job));
  }
  constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100};
  for (int i = 0; i < kEncoders; ++i) {
    Job job;
    job.name = "encoder " + std::to_string(i);
    job.encoder = true;
    job.rate = kRates[i % 4];
    job.pcm = EncoderInput(i, job.rate);
    job.framesPerCall = 1 + i % 3;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

void Open(Job& job) {
  QVOpenCodec2(&job.handle, 0);
  ASSERT_NE(job.handle, nullptr);
  if (job.encoder) {
    QVEncoderSetup setup = {0, 0, {job.rate, 16, 1}};
    ASSERT_EQ(QVInitEncoder(job.handle, &setup), QV_OK);
    job.frames = job.pcm.size() / setup.inputSamplesPerFrame;
    job.coded.assign(job.frames * QV_FRAME_BYTES, 0);
  } else {
    const QVAudioFormat format = {8000, 16, 1};
    ASSERT_EQ(QVInitDecoder(job.handle, &format), QV_OK);
    job.pcm.assign(job.frames * QV_FRAME_SAMPLES, 0);
  }
}

// The job's next call; returns false once the job is done.
bool Step(Job& job) {
  const size_t end = std::min(job.frames, job.framesDone + job.framesPerCall);
  if (job.encoder) {
    const size_t perFrame = job.pcm.size() / job.frames;
    for (size_t f = job.framesDone; f < end; ++f) {
      QVEncode(job.handle, &job.pcm[f * perFrame], &job.coded[f * QV_FRAME_BYTES]);
    }
  } else {
    uint32_t bytes = 0;
    QVDecode(job.handle, &job.coded[job.framesDone * QV_FRAME_BYTES],
             static_cast<uint32_t>((end - job.framesDone) * QV_FRAME_BYTES),
             &job.pcm[job.framesDone * QV_FRAME_SAMPLES], &bytes, 0);
  }
  job.framesDone = end;
  return end < job.frames;
}

void Close(Job& job) {
  if (job.encoder) QVFreeEncoder(job.handle);
  QVFreeDecoder(job.handle);
  QVCloseCodec(job.handle);
  job.handle = nullptr;
}

// The job's output: what a decoder wrote or an encoder coded.
std::vector<uint8_t> Output(const Job& job) {
  if (job.encoder) return job.coded;
  const auto* bytes = reinterpret_cast<const uint8_t*>(job.pcm.data());
  return std::vector<uint8_t>(bytes, bytes + job.pcm.size() * sizeof(int16_t));
}

TEST(ConcurrentInstancesTest, EachInstanceMatchesItsRunAlone) {
  std::vector<Job> alone = MakeJobs();
  for (Job& job : alone) {
    Open(job);
    while (Step(job)) {
    }
    Close(job);
  }

  std::vector<Job> together = MakeJobs();
  for (Job& job : together) Open(job);
  // Every open instance waits in one queue; a thread takes the next one,
  // makes one call and puts it back at the end, so consecutive calls of an
  // instance usually come from different threads. An instance is in the
  // queue at most once, so no two threads ever use it at the same time.
  std::deque<Job*> queue;
  for (size_t i = 0; i < together.size(); ++i) {
    // Decoders and encoders interleaved from the start.
    queue.push_back(&together[(i * 37) % together.size()]);
  }
  std::mutex mutex;
  auto work = [&] {
    for (;;) {
      Job* job = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) return;
        job = queue.front();
        queue.pop_front();
      }
      if (Step(*job)) {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(job);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < kPoolThreads; ++t) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  for (Job& job : together) Close(job);

  for (size_t i = 0; i < alone.size(); ++i) {
    ASSERT_EQ(together[i].framesDone, alone[i].frames) << together[i].name;
    EXPECT_TRUE(Output(together[i]) == Output(alone[i]))
        << together[i].name << " differs from its run alone";
  }
}

}  // namespace

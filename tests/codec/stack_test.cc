// The stack each call of the exported interface takes: every call runs on
// a thread whose whole stack is its budget, with an inaccessible page
// below, so that a call that needs more crashes the test; the stack is
// painted first and the bytes a call has touched are reported.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "api/quorvel.h"
#include "api/quorvel_extensions.h"
#include "tests/support/codec_instances.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a predefined macro and Clang through __has_feature. The
// second test is nested because a compiler without __has_feature could not parse it in the same
// condition.
#define QUORVEL_STACK_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_STACK_INSTRUMENTED 1
#endif
#endif

namespace {

using quorvel::testing_support::OpenDecoder;
using quorvel::testing_support::OpenEncoder;

constexpr size_t kOneStreamBudget = 16 * 1024;
constexpr size_t kManyStreamBudget = 32 * 1024;
// Nonzero, because fresh anonymous pages read as zero and zeros are common on a stack, so touched
// and untouched bytes could not be told apart.
constexpr uint8_t kPaint = 0xA5;

struct Run {
  std::function<void()> call;
};

// The argument points at a Run in StackUsed's own frame, which stays alive because StackUsed joins
// the thread before it returns.
void* RunCall(void* argument) {
  static_cast<Run*>(argument)->call();
  return nullptr;
}

// Runs `call` on a thread whose stack is `bytes` long and returns how many
// of them, from the top, were written.
size_t StackUsed(size_t bytes, std::function<void()> call) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // One page more than the stack: a budget of 16384 bytes with 4096-byte pages maps 20480.
  const size_t length = bytes + page;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return SIZE_MAX;
  uint8_t* guard = static_cast<uint8_t*>(mapped);
  // Stacks grow downwards here, so the lowest page is the one an overrun reaches first, and
  // touching it faults.
  mprotect(guard, page, PROT_NONE);
  uint8_t* stack = guard + page;
  std::memset(stack, kPaint, bytes);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, bytes);
  Run run{std::move(call)};
  pthread_t thread;
  size_t used = SIZE_MAX;
  if (pthread_create(&thread, &attributes, RunCall, &run) == 0) {
    pthread_join(thread, nullptr);
    // Scans up from the lowest address, the end the stack reaches last. With 16384 bytes of which
    // the lowest 12000 still hold the paint, the result is 4384.
    size_t untouched = 0;
    while (untouched < bytes && stack[untouched] == kPaint) ++untouched;
    used = bytes - untouched;
  }
  pthread_attr_destroy(&attributes);
  munmap(mapped, length);
  return used;
}

// Opening the codecs happens in `prepare`, on the test's ordinary thread, so only the function it
// returns counts against the budget.
struct StackCase {
  const char* name;
  size_t budget;
  // Prepares the instances and returns the call to measure.
  std::function<std::function<void()>()> prepare;
};

// Every handle opened by a case, kept here so that TearDown can close it outside the measured
// call.
std::vector<QVHandle> opened;

QVHandle Decoder() {
  opened.push_back(OpenDecoder());
  return opened.back();
}

QVHandle Encoder(uint32_t rate, uint32_t& samples) {
  opened.push_back(OpenEncoder(rate, samples));
  return opened.back();
}

std::function<void()> DecodeCall() {
  QVHandle decoder = Decoder();
  return [decoder] {
    static uint8_t frame[QV_FRAME_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8};
    static int16_t pcm[QV_FRAME_SAMPLES];
    uint32_t bytes = 0;
    // The paint is read only after the thread ends, so the result is the deepest point over all 20
    // calls, not that of a single frame.
    for (int f = 0; f < 20; ++f) QVDecode(decoder, frame, sizeof frame, pcm, &bytes, 0);
  };
}

std::function<void()> ConcealCall() {
  QVHandle decoder = Decoder();
  return [decoder] {
    static int16_t pcm[QV_FRAME_SAMPLES];
    uint32_t bytes = 0;
    for (int f = 0; f < 20; ++f) QVConcealFrame(decoder, pcm, &bytes);
  };
}

std::function<void()> EncodeCall(uint32_t rate) {
  uint32_t samples = 0;
  QVHandle encoder = Encoder(rate, samples);
  return [encoder, samples] {
    std::vector<int16_t> input(samples);
    // The arithmetic is unsigned and the cast brings it back to a signed sample: i = 3 gives 3757
    // - 10000, which wraps and becomes -6243. Samples stay within -10000 to 9999.
    for (uint32_t i = 0; i < samples; ++i)
      input[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    uint8_t frame[QV_FRAME_BYTES];
    for (int f = 0; f < 20; ++f) QVEncode(encoder, input.data(), frame);
  };
}

constexpr int kStreams = 64;

std::function<void()> DecodeStreamsCall() {
  // Shared, so that copies of the returned function use one handle list, which lives as long as
  // the last of them.
  auto decoders = std::make_shared<std::vector<QVHandle>>();
  for (int s = 0; s < kStreams; ++s) decoders->push_back(Decoder());
  return [decoders] {
    static uint8_t frames[kStreams][QV_FRAME_BYTES];
    static int16_t pcm[kStreams][QV_FRAME_SAMPLES];
    // These two pointer arrays lie on the measured stack, 1024 bytes together with 8-byte
    // pointers; the frame and sample buffers are static to stay off it.
    const void* in[kStreams];
    void* out[kStreams];
    for (int s = 0; s < kStreams; ++s) {
      frames[s][0] = static_cast<uint8_t>(s);
      in[s] = frames[s];
      out[s] = pcm[s];
    }
    for (int f = 0; f < 10; ++f) QVDecodeStreams(decoders->data(), in, out, kStreams);
  };
}

std::function<void()> EncodeStreamsCall() {
  auto encoders = std::make_shared<std::vector<QVHandle>>();
  uint32_t samples = 0;
  // Even streams run at 8000 Hz and odd ones at 44100 Hz, so one call handles both rates.
  for (int s = 0; s < kStreams; ++s)
    encoders->push_back(Encoder(s % 2 == 0 ? 8000 : 44100, samples));
  return [encoders] {
    static int16_t input[kStreams][880];
    static uint8_t frames[kStreams][QV_FRAME_BYTES];
    const int16_t* in[kStreams];
    uint8_t* out[kStreams];
    for (int s = 0; s < kStreams; ++s) {
      for (int i = 0; i < 880; ++i) input[s][i] = static_cast<int16_t>((i * (s + 3)) % 9000 - 4500);
      in[s] = input[s];
      out[s] = frames[s];
    }
    for (int f = 0; f < 10; ++f) QVEncodeStreams(encoders->data(), in, out, kStreams);
  };
}

const StackCase kStackCases[] = {
    {"QVDecode", kOneStreamBudget, DecodeCall},
    {"QVConcealFrame", kOneStreamBudget, ConcealCall},
    {"QVEncode8000", kOneStreamBudget, [] { return EncodeCall(8000); }},
    {"QVEncode11025", kOneStreamBudget, [] { return EncodeCall(11025); }},
    {"QVEncode22050", kOneStreamBudget, [] { return EncodeCall(22050); }},
    {"QVEncode44100", kOneStreamBudget, [] { return EncodeCall(44100); }},
    {"QVDecodeStreams", kManyStreamBudget, DecodeStreamsCall},
    {"QVEncodeStreams", kManyStreamBudget, EncodeStreamsCall},
};

class StackTest : public testing::TestWithParam<StackCase> {
 protected:
  // Runs after a failed assertion or a skip too; the list must be emptied, or the next case would
  // close the same handles again.
  void TearDown() override {
    for (QVHandle handle : opened) QVCloseCodec(handle);
    opened.clear();
  }
};

TEST_P(StackTest, CallRunsOnAThreadWithItsBudgetOfStack) {
#if defined(QUORVEL_STACK_INSTRUMENTED)
  GTEST_SKIP() << "the sanitizers' instrumentation takes stack of its own";
#endif
  const StackCase& c = GetParam();
  const std::function<void()> call = c.prepare();
  const size_t used = StackUsed(c.budget, call);
  ASSERT_NE(used, SIZE_MAX) << "no thread with that stack";
  std::printf("%s: %zu bytes of stack (thread start included), budget %zu\n", c.name, used,
              c.budget);
  RecordProperty("stack_bytes", static_cast<int>(used));
  // Strictly less, since a result equal to the budget means that even the lowest byte was written.
  EXPECT_LT(used, c.budget);
}

INSTANTIATE_TEST_SUITE_P(Calls, StackTest, testing::ValuesIn(kStackCases),
                         [](const testing::TestParamInfo<StackCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

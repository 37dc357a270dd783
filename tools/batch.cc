#include "tools/batch.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "convert/audio_input.h"
#include "convert/codec_session.h"
#include "convert/coded_stream.h"
#include "convert/file_coding.h"
#include "convert/output_file.h"
#include "convert/pcm_source.h"
#include "convert/pcm_writer.h"
#include "quorvel_extensions.h"
#include "tools/progress.h"

namespace quorvel::tool {
namespace {

// Files a worker codes side by side: one group of the library's streams.
constexpr size_t kMaxStreamsPerWorker = 16;
// Descriptors a file being coded holds at most: its input and libsndfile's
// copy of it, its output and the output's folder.
constexpr size_t kDescriptorsPerStream = 4;
// Descriptors left for the rest of the process: the standard streams, the
// library's language files, libsndfile's own.
constexpr size_t kSpareDescriptors = 16;
// Frames a decoding stream reads at a time.
constexpr size_t kDecodeChunkFrames = 50;

// The console as the workers print their warnings on it: over the bar,
// one at a time.
Console OverTheBar(const Console& console, ProgressBar& progress, std::mutex& lock) {
  Console shown = console;
  shown.progress = &progress;
  shown.lock = &lock;
  return shown;
}

// What the workers share: the inputs still to take, the progress bar, the
// warnings and the first failure.
class Batch {
 public:
  Batch(const Options& options, const Console& console, std::vector<std::string> outputs,
        double totalSeconds)
      : options_(options),
        console_(console),
        outputs_(std::move(outputs)),
        progress_(totalSeconds, !console.quiet, console.err),
        warnings_(OverTheBar(console, progress_, mutex_)) {}

  const Options& options() const { return options_; }
  // Where the workers' warnings about their files go.
  CodingObserver& warnings() { return warnings_; }

  // The next input not yet taken, or given back: false when none is left.
  bool Take(size_t& index) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!givenBack_.empty()) {
        index = givenBack_.back();
        givenBack_.pop_back();
        return true;
      }
    }
    index = next_.fetch_add(1);
    return index < options_.inputs.size();
  }
  // An input that could not be opened for want of a descriptor, which a
  // worker holding files gives back to be taken again once some are done.
  void GiveBack(size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    givenBack_.push_back(index);
  }
  const std::string& input(size_t index) const { return options_.inputs[index]; }
  const std::string& output(size_t index) const { return outputs_[index]; }

  // The lock covers the bar as well as the message, so no other worker can redraw between Clear
  // and the printed line. The first failure sets the exit status; later ones are only printed.
  void Fail(const ToolError& error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (status_ == ExitStatus::kOk) status_ = error.status();
    progress_.Clear();
    std::fprintf(console_.err, "%s\n", error.Message().c_str());
    std::fflush(console_.err);
  }

  void Done(double seconds) {
    const std::lock_guard<std::mutex> lock(mutex_);
    doneSeconds_ += seconds;
    progress_.Update(doneSeconds_);
  }

  // Reads without the lock, so call it only after the workers have been joined.
  ExitStatus status() const { return status_; }

 private:
  const Options& options_;
  const Console& console_;
  std::vector<std::string> outputs_;
  std::atomic<size_t> next_{0};
  std::vector<size_t> givenBack_;
  std::mutex mutex_;
  ProgressBar progress_;
  ConsoleWarnings warnings_;
  double doneSeconds_ = 0.0;
  ExitStatus status_ = ExitStatus::kOk;
};

// One file being encoded: its input opened first, so that an input that
// cannot be read leaves no output behind.
struct EncodeStream {
  EncodeStream(const std::string& input, const std::string& outputPath, const Options& options)
      : source(input, options.rawRate, options.codecRate),
        session(source.rate(), source.input().name()),
        output(outputPath),
        pcm(session.inputSamplesPerFrame()),
        coded(session.frameBytes()) {}

  const std::string& name() const { return source.input().name(); }

  // The end of the input: the file moves into place.
  void Finish(CodingObserver& warnings) {
    if (frames == 0) throw ToolError(ExitStatus::kInput, name(), "empty input: no samples");
    output.Commit();
    WarnOfLostInput(source, warnings);
  }

  // Members are built in this order, whatever the constructor's list says: the session needs the
  // rate of source, and the two buffers take their sizes from the session. Keep the order when
  // adding members.
  PcmSource source;
  EncoderSession session;
  OutputFile output;
  std::vector<int16_t> pcm;
  std::vector<uint8_t> coded;
  uint64_t frames = 0;
  bool last = false;  // the frame in pcm is the input's last
};

struct DecodeStream {
  DecodeStream(const std::string& input, const std::string& outputPath, const PcmFormat& format)
      : reader(input, DecoderSession::kFrameBytes),
        session(reader.name()),
        output(outputPath),
        format(format),
        coded(kDecodeChunkFrames * DecoderSession::kFrameBytes),
        pcm(kDecodeChunkFrames * DecoderSession::kFrameSamples) {}

  const std::string& name() const { return reader.name(); }

  void Finish(CodingObserver& warnings) {
    if (frames == 0) {
      const size_t trailing = reader.trailingBytes();
      throw ToolError(ExitStatus::kInput, name(),
                      trailing == 0 ? "empty input: no bytes"
                                    : "no whole " + std::to_string(DecoderSession::kFrameBytes) +
                                          "-byte frame");
    }
    WarnOfTrailingBytes(reader, warnings);
    writer->Finish();
    output.Commit();
  }

  CodedReader reader;
  DecoderSession session;
  OutputFile output;
  PcmFormat format;
  std::optional<PcmWriter> writer;  // made on the first frame
  std::vector<uint8_t> coded;
  std::vector<int16_t> pcm;
  size_t chunkFrames = 0;  // frames in coded and pcm
  uint64_t frames = 0;
};

// The streams a worker holds: topped up from the batch as files finish.
template <typename Stream, typename Open>
class Streams {
 public:
  Streams(Batch& batch, size_t capacity, Open open)
      : batch_(batch), capacity_(capacity), open_(std::move(open)) {
    streams_.reserve(capacity);
  }

  // Entries can be null between a Drop or a failed Guard and the next Sweep, so go through Guard
  // or sweep first.
  std::vector<std::unique_ptr<Stream>>& all() { return streams_; }

  void TopUp() {
    size_t index = 0;
    while (streams_.size() < capacity_ && batch_.Take(index)) {
      try {
        streams_.push_back(open_(index));
      } catch (const ToolError& error) {
        // Short of descriptors while holding files of its own: the input
        // waits until some of them are done, rather than fail for them.
        if ((error.error() == EMFILE || error.error() == ENFILE) && !streams_.empty()) {
          batch_.GiveBack(index);
          return;
        }
        batch_.Fail(error);
      }
    }
  }

  // Runs `step` on stream s; a stream whose step throws is reported and
  // dropped (its output removed) when Sweep runs.
  template <typename Step>
  void Guard(size_t s, Step step) {
    // A stream dropped earlier in the round is passed over, so a worker can run several steps over
    // the same indices without checking for null itself.
    if (!streams_[s]) return;
    try {
      step(*streams_[s]);
    } catch (const ToolError& error) {
      batch_.Fail(error);
      streams_[s].reset();
    }
  }

  // Destroys the stream at once, even when called from inside a Guard step that holds a reference
  // to it. Such a step must not touch the stream afterwards.
  void Drop(size_t s) { streams_[s].reset(); }

  // Moves later streams down, so indices collected before this call are no longer valid after it.
  void Sweep() {
    streams_.erase(std::remove(streams_.begin(), streams_.end(), nullptr), streams_.end());
  }

 private:
  Batch& batch_;
  size_t capacity_;
  Open open_;
  std::vector<std::unique_ptr<Stream>> streams_;
};

void EncodeWorker(Batch& batch, size_t capacity) {
  auto open = [&batch](size_t index) {
    auto stream =
        std::make_unique<EncodeStream>(batch.input(index), batch.output(index), batch.options());
    WarnOfARawHeader(stream->source, batch.warnings());
    return stream;
  };
  Streams<EncodeStream, decltype(open)> streams(batch, capacity, open);
  std::vector<QVHandle> handles;
  std::vector<const int16_t*> inputs;
  std::vector<uint8_t*> outputs;
  std::vector<size_t> members;
  streams.TopUp();
  while (!streams.all().empty()) {
    handles.clear();
    inputs.clear();
    outputs.clear();
    members.clear();
    double seconds = 0.0;
    for (size_t s = 0; s < streams.all().size(); ++s) {
      streams.Guard(s, [&](EncodeStream& stream) {
        const size_t got = stream.source.Read(stream.pcm.data(), stream.pcm.size());
        if (got == 0) {
          stream.Finish(batch.warnings());
          streams.Drop(s);
          return;
        }
        // A short last frame is padded with silence, so no input is lost.
        std::fill(stream.pcm.begin() + static_cast<long>(got), stream.pcm.end(), int16_t{0});
        stream.last = got < stream.pcm.size();
        seconds += static_cast<double>(got) / stream.source.rate();
        handles.push_back(stream.session.handle());
        inputs.push_back(stream.pcm.data());
        outputs.push_back(stream.coded.data());
        members.push_back(s);
      });
    }
    if (!handles.empty() && QVEncodeStreams(handles.data(), inputs.data(), outputs.data(),
                                            static_cast<uint32_t>(handles.size())) != QV_OK) {
      for (size_t s : members) {
        streams.Guard(s, [](EncodeStream& stream) {
          throw ToolError(ExitStatus::kCodec, stream.name(), "the encoder failed");
        });
      }
      members.clear();
    }
    for (size_t s : members) {
      streams.Guard(s, [&](EncodeStream& stream) {
        stream.output.Write(stream.coded.data(), stream.coded.size());
        ++stream.frames;
        if (stream.last) {
          stream.Finish(batch.warnings());
          streams.Drop(s);
        }
      });
    }
    streams.Sweep();
    batch.Done(seconds);
    streams.TopUp();
  }
}

void DecodeWorker(Batch& batch, size_t capacity, const PcmFormat& format) {
  auto open = [&batch, &format](size_t index) {
    return std::make_unique<DecodeStream>(batch.input(index), batch.output(index), format);
  };
  Streams<DecodeStream, decltype(open)> streams(batch, capacity, open);
  std::vector<QVHandle> handles;
  std::vector<const void*> inputs;
  std::vector<void*> outputs;
  streams.TopUp();
  while (!streams.all().empty()) {
    size_t longest = 0;
    for (size_t s = 0; s < streams.all().size(); ++s) {
      streams.Guard(s, [&](DecodeStream& stream) {
        stream.chunkFrames = stream.reader.ReadFrames(stream.coded.data(), kDecodeChunkFrames);
        if (stream.chunkFrames == 0) {
          stream.Finish(batch.warnings());
          streams.Drop(s);
          return;
        }
        longest = std::max(longest, stream.chunkFrames);
      });
    }
    streams.Sweep();
    // Frame f of every stream whose chunk has one, in one call.
    bool failed = false;
    for (size_t f = 0; f < longest && !failed; ++f) {
      handles.clear();
      inputs.clear();
      outputs.clear();
      for (const auto& stream : streams.all()) {
        if (f >= stream->chunkFrames) continue;
        handles.push_back(stream->session.handle());
        inputs.push_back(stream->coded.data() + f * DecoderSession::kFrameBytes);
        outputs.push_back(stream->pcm.data() + f * DecoderSession::kFrameSamples);
      }
      failed = QVDecodeStreams(handles.data(), inputs.data(), outputs.data(),
                               static_cast<uint32_t>(handles.size())) != QV_OK;
    }
    double seconds = 0.0;
    for (size_t s = 0; s < streams.all().size(); ++s) {
      streams.Guard(s, [&](DecodeStream& stream) {
        if (failed) throw ToolError(ExitStatus::kCodec, stream.name(), "the decoder failed");
        if (!stream.writer) {
          WarnOfAnAudioFile(stream.reader, batch.warnings());
          stream.writer.emplace(stream.output, stream.format, 8000);
        }
        stream.writer->Write(stream.pcm.data(), stream.chunkFrames * DecoderSession::kFrameSamples);
        stream.frames += stream.chunkFrames;
        seconds += static_cast<double>(stream.chunkFrames * DecoderSession::kFrameSamples) /
                   DecoderSession::kSampleRate;
      });
    }
    streams.Sweep();
    batch.Done(seconds);
    streams.TopUp();
  }
}

// Seconds of audio in the coded inputs, from their sizes.
double CodedSeconds(const std::vector<std::string>& inputs) {
  double seconds = 0.0;
  for (const std::string& input : inputs) {
    struct stat status {};
    // A file that cannot be examined adds nothing to the total; it does not stop the batch here.
    if (stat(input.c_str(), &status) != 0) continue;
    // The integer division comes first, so a partial frame at the end is not counted: with 38-byte
    // frames, 100 bytes count as 2 frames.
    seconds += static_cast<double>(static_cast<uint64_t>(status.st_size) /
                                   DecoderSession::kFrameBytes * DecoderSession::kFrameSamples) /
               DecoderSession::kSampleRate;
  }
  return seconds;
}

// Seconds of audio in the inputs to encode, from their headers (or sizes,
// for raw PCM). Only regular files are looked at (opening a FIFO would
// take it from its writer); an input that cannot be opened counts for
// nothing here and fails when its turn comes.
double AudioSeconds(const Options& options) {
  double seconds = 0.0;
  for (const std::string& input : options.inputs) {
    struct stat status {};
    if (stat(input.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    try {
      const AudioInput audio(input, options.rawRate);
      if (audio.frames() > 0) seconds += static_cast<double>(audio.frames()) / audio.sampleRate();
    } catch (const ToolError&) {
    }
  }
  return seconds;
}

// Files that may be open at once, by the descriptors the process may still
// open. The soft limit is first raised as far as the hard limit allows.
size_t StreamBudget() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 16);
    if (raised.rlim_cur > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  size_t open = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(folder)) open += entry->d_name[0] != '.';
    closedir(folder);
  } else {
    open = kSpareDescriptors;
  }
  const size_t free = static_cast<size_t>(limit.rlim_cur) - std::min<size_t>(open, limit.rlim_cur);
  return free > kSpareDescriptors ? (free - kSpareDescriptors) / kDescriptorsPerStream : 0;
}

}  // namespace

// Replaces the folder and the last extension only: "in/take.one.wav" with folder "out" and
// extension "qvl" gives "out/take.one.qvl". A leading dot is part of the name, so ".wav" becomes
// "out/.wav.qvl".
std::string BatchOutputPath(const std::string& folder, const std::string& path,
                            const std::string& extension) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  const bool separated = !folder.empty() && folder.back() == '/';
  return folder + (separated ? "" : "/") + name + "." + extension;
}

unsigned DefaultWorkers() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  // Counts the cores this process may run on, which can be fewer than the machine has. If the mask
  // cannot be read, one worker is used.
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

ExitStatus RunBatch(const Options& options, const Console& console) {
  const bool decoding = options.command == Command::kDecode;
  struct stat folder {};
  if (stat(options.outputDir.c_str(), &folder) != 0) {
    throw ToolError(ExitStatus::kOutput, options.outputDir,
                    errno == ENOENT ? "does not exist" : "cannot open: " + ErrnoText(errno));
  }
  if (!S_ISDIR(folder.st_mode)) {
    throw ToolError(ExitStatus::kOutput, options.outputDir, "is not a folder");
  }
  const std::string extension = decoding ? options.format : "qvl";
  std::optional<PcmFormat> format;
  std::vector<std::string> outputs;
  std::set<std::string> taken;
  for (const std::string& input : options.inputs) {
    outputs.push_back(BatchOutputPath(options.outputDir, input, extension));
    if (!taken.insert(outputs.back()).second) {
      throw ToolError(ExitStatus::kUsage, input,
                      "another input is written to " + outputs.back() + " too");
    }
    RefuseOutputOverInput(input, outputs.back());
    if (decoding && !format) format = PcmFormatFor(outputs.back(), false);
  }

  const size_t inputs = options.inputs.size();
  // Every worker holds at least one file, and all the files held fit in
  // the descriptors the process may open.
  const size_t budget = std::max<size_t>(StreamBudget(), 1);
  const size_t workers =
      std::min<size_t>({options.jobs != 0 ? options.jobs : DefaultWorkers(), inputs, budget});
  // Enough files per worker to share them all out, at most one group.
  const size_t capacity =
      std::min({kMaxStreamsPerWorker, (inputs + workers - 1) / workers, budget / workers});
  // The lengths are looked up only where a bar can show them.
  const bool barShown = !console.quiet && isatty(fileno(console.err));
  const double totalSeconds = !barShown  ? -1.0
                              : decoding ? CodedSeconds(options.inputs)
                                         : AudioSeconds(options);
  Batch batch(options, console, std::move(outputs), totalSeconds);
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      if (decoding) {
        DecodeWorker(batch, capacity, *format);
      } else {
        EncodeWorker(batch, capacity);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return batch.status();
}

}  // namespace quorvel::tool

/*
 * Carries out one invocation of the tool: RunTool parses the arguments, picks the command and
 * turns what it throws into a message and an exit status. Encoding and decoding go straight to the
 * conversion library, with a ConsoleObserver carrying progress and warnings back to the console.
 * Roundtrip drives the sessions itself: inside the callback of EncodeAll each coded frame passes
 * at once through one or two decoders, so no coded stream is kept. Its figures are printed only
 * after the outputs are committed and the bar is gone.
 */
#include "tools/commands.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "convert/codec_session.h"
#include "convert/file_coding.h"
#include "convert/output_file.h"
#include "convert/pcm_source.h"
#include "convert/pcm_writer.h"
#include "convert/tool_error.h"
#include "quorvel.h"
#include "quorvel_version.h"
#include "tools/batch.h"
#include "tools/flavor_info.h"
#include "tools/progress.h"
#include "tools/segmental_snr.h"

namespace quorvel::tool {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A run as the user sees it: the progress bar once the work starts, and
// the warnings on console.err, the bar taken off its line first.
class ConsoleObserver : public ConsoleWarnings {
 public:
  using ConsoleWarnings::ConsoleWarnings;

  void Started(double totalSeconds) override {
    // The bar must exist before its address goes into console_.progress, where Warn looks for it.
    // console_ is the observer's own copy, so the caller's Console does not see this pointer.
    progress_.emplace(totalSeconds, !console_.quiet, console_.err);
    console_.progress = &*progress_;
  }
  void Progressed(double seconds) override {
    // Progress reported before Started or after StopProgress finds no bar and is ignored.
    if (progress_) progress_->Update(seconds);
  }
  // Clears the bar's line, before figures are printed.
  void StopProgress() {
    // The pointer is dropped before the bar is destroyed, so a later warning cannot reach a dead
    // bar.
    console_.progress = nullptr;
    progress_.reset();
  }

 private:
  std::optional<ProgressBar> progress_;
};

// The frames that roundtrip --loss dropped, written as --lost-file reads
// them: one frame or range per line, as the run goes.
class LostFramesWriter {
 public:
  explicit LostFramesWriter(const std::string& path) : output_(path) {}

  // A frame that follows the last one extends the open range; any other closes it and opens a new
  // one. Frames 3, 17, 18, 40 write "3" when 17 arrives and "17-18" when 40 arrives, and 40 stays
  // open until Commit.
  void Add(uint64_t frame) {
    if (open_ && frame == last_ + 1) {
      last_ = frame;
      return;
    }
    WriteRange();
    first_ = last_ = frame;
    open_ = true;
  }

  void Commit() {
    // The last range is still open when the run ends; without this call it would be missing from
    // the file.
    WriteRange();
    output_.Commit();
  }

 private:
  void WriteRange() {
    // Nothing is open before the first Add, so its call to WriteRange writes no line.
    if (!open_) return;
    const std::string line =
        std::to_string(first_) + (last_ == first_ ? "" : "-" + std::to_string(last_)) + "\n";
    output_.Write(line.data(), line.size());
    open_ = false;
  }

  OutputFile output_;
  // Both ends belong to the range, and they mean something only while open_ is true.
  uint64_t first_ = 0;
  uint64_t last_ = 0;
  bool open_ = false;
};

std::string FormatDb(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", db);
  return text;
}

}  // namespace

void Warn(const Console& console, const std::string& file, const std::string& text) {
  if (console.quiet) return;
  // Declared outside the condition so that a lock, once taken, lasts until the function returns
  // and covers the clearing, the printing and the flush together. With no mutex given it stays
  // empty.
  std::unique_lock<std::mutex> held;
  if (console.lock != nullptr) held = std::unique_lock<std::mutex>(*console.lock);
  if (console.progress != nullptr) console.progress->Clear();
  std::fprintf(console.err, "quorvel: %s: warning: %s\n", PrintableText(file).c_str(),
               PrintableText(text).c_str());
  std::fflush(console.err);
}

void RunEncode(const Options& options, const Console& console) {
  ConsoleObserver observer(console);
  EncodeFile({options.input, options.output, options.rawRate, options.codecRate}, observer);
}

void RunDecode(const Options& options, const Console& console) {
  ConsoleObserver observer(console);
  DecodeFile(
      {options.input, options.output, options.wavToStdout, options.lostFrames, options.lostFiles},
      observer);
}

void RunRoundtrip(const Options& options, const Console& console) {
  // The refusals come before either OutputFile is constructed, so a refused run has not started on
  // an output.
  RefuseOutputOverInput(options.input, options.output);
  RefuseOutputOverInput(options.input, options.lostOut);
  std::optional<PcmFormat> format;
  // Set under the same condition as output below, which is why the callback may dereference format
  // whenever output has a value.
  if (!options.output.empty()) format = PcmFormatFor(options.output, options.wavToStdout);
  RefuseATerminal(options.output, "decoded samples");
  PcmSource source(options.input, options.rawRate, options.codecRate);
  ConsoleObserver observer(console);
  WarnOfARawHeader(source, observer);
  const std::string& name = source.input().name();
  EncoderSession encoder(source.rate(), name);
  DecoderSession decoder(name);
  std::optional<OutputFile> output;
  if (!options.output.empty()) output.emplace(options.output);
  std::optional<LostFramesWriter> lostOut;
  if (!options.lostOut.empty()) lostOut.emplace(options.lostOut);
  // Created by the first decoded frame. It is declared after output, which it is given, and so is
  // destroyed before it.
  std::optional<PcmWriter> writer;
  observer.Started(InputSeconds(source.input()));

  // The decoded samples line up with the codec's input sample for sample
  // only when the encoder works at the rate it was given.
  const bool measureSnr = source.rate() == DecoderSession::kSampleRate;
  SegmentalSnr snr;
  // Holds one frame and is overwritten by each call of the callback.
  std::vector<int16_t> decoded(DecoderSession::kFrameSamples);
  double decodeSeconds = 0.0;
  // With --loss a second decoder conceals the dropped frames; it is
  // measured against the first, and its output is the one written.
  const bool lossy = options.lossPercent >= 0.0;
  std::optional<DecoderSession> lossyDecoder;
  if (lossy) lossyDecoder.emplace(name);
  // A negative percentage means that --loss was not given, and 0 takes its place here. With --loss
  // 0 the run still counts as lossy and uses the second decoder.
  FrameLoss loss(lossy ? options.lossPercent : 0.0, options.lossSeed);
  SegmentalSnr lossSnr(1.0);
  std::vector<int16_t> concealed(DecoderSession::kFrameSamples);
  uint64_t frameIndex = 0;
  const EncodeTotals totals = EncodeAll(
      source, encoder, observer, [&](const int16_t* pcm, size_t samples, const uint8_t* frame) {
        // Only the plain decode is timed; concealment, measuring and writing stay out of the
        // decode speed.
        const Clock::time_point start = Clock::now();
        decoder.Decode(frame, 1, decoded.data());
        decodeSeconds += Seconds(Clock::now() - start);
        if (measureSnr) snr.Add(pcm, decoded.data(), samples);
        if (lossy) {
          // The call below handles exactly one frame, so a changed count means that frameIndex
          // itself was dropped.
          const uint64_t lostBefore = loss.lostCount();
          DecodeWithLoss(*lossyDecoder, loss, frameIndex, frame, 1, concealed.data());
          // Both sides are decoder output, so this needs no measureSnr test.
          lossSnr.Add(decoded.data(), concealed.data(), samples);
          if (lostOut && loss.lostCount() != lostBefore) lostOut->Add(frameIndex);
        }
        ++frameIndex;
        if (output) {
          if (!writer) {
            writer.emplace(*output, *format, DecoderSession::kSampleRate);
          }
          // A whole frame is written each time. Both buffers have the same length, so
          // decoded.size() serves for either.
          writer->Write(lossy ? concealed.data() : decoded.data(), decoded.size());
        }
      });
  // Finish precedes Commit so that whatever the writer adds at the end is part of the committed
  // output. If no frame came, there is no writer and neither call is made.
  if (writer) {
    writer->Finish();
    output->Commit();
  }
  if (lostOut) lostOut->Commit();
  observer.StopProgress();  // clears the bar's line before the figures
  WarnOfLostInput(source, observer);

  const double inputRate = source.input().sampleRate();
  // Uses the frames actually read at the input's own rate, before any conversion.
  const double audioSeconds = static_cast<double>(source.inputFramesRead()) / inputRate;
  // How much input time one coded frame covers: 160 samples at 8000 Hz make 0.02 s.
  const double frameSeconds = static_cast<double>(encoder.inputSamplesPerFrame()) / source.rate();
  // With "-" as the output the decoded samples occupy stdout, so the figures must go elsewhere.
  std::FILE* out = options.output == "-" ? console.err : console.out;
  std::fprintf(out, "input:          %s, %.2f s at %.0f Hz, %s%s\n", PrintableText(name).c_str(),
               audioSeconds, inputRate,
               Plural(static_cast<uint64_t>(source.input().channels()), "channel").c_str(),
               source.converted() ? ", converted to 8000 Hz" : "");
  // Bytes to bits, over the frame's duration: 38 bytes every 0.02 s are 304 / 0.02 / 1000 = 15.20
  // kbit/s.
  std::fprintf(out, "bitrate:        %.2f kbit/s (%s of %zu bytes)\n",
               static_cast<double>(encoder.frameBytes()) * 8.0 / frameSeconds / 1000.0,
               Plural(totals.frames, "frame").c_str(), encoder.frameBytes());
  // A mean that is not a number means that there was nothing to measure.
  if (measureSnr && !std::isnan(snr.MeanDb())) {
    std::fprintf(out,
                 "segmental SNR:  %.2f dB (%zu segments of %zu samples, decoded against 3/4 of "
                 "the input)\n",
                 snr.MeanDb(), snr.measuredSegments(), kSnrSegmentSamples);
  } else if (measureSnr) {
    std::fprintf(out, "segmental SNR:  not measured (the input is silent)\n");
  } else {
    // The encoder's own converter makes a 20 ms frame of fewer input
    // samples than 20 ms hold: the decoded speech runs longer.
    const double workingRate = static_cast<double>(DecoderSession::kFrameSamples) / frameSeconds;
    // If a frame takes 440 samples at 22050 Hz, it covers 19.95 ms; 160 decoded samples in that
    // time give 8018.18 Hz, and played at 8000 Hz they last 0.23 % longer.
    std::fprintf(out,
                 "segmental SNR:  not measured (with --codec-rate the encoder takes %u Hz at its "
                 "own %.2f Hz, so the decoded speech is %.2f %% longer than the input)\n",
                 source.rate(), workingRate,
                 (workingRate / DecoderSession::kSampleRate - 1.0) * 100.0);
  }
  if (lossy) {
    const std::string measured =
        std::isnan(lossSnr.MeanDb())
            ? "not measured (the decoded speech is silent)"
            : FormatDb(lossSnr.MeanDb()) + " segmental SNR against the decode without loss";
    std::fprintf(out, "frame loss:     %llu of %s lost (%g %% at random, seed %llu), %s\n",
                 static_cast<unsigned long long>(loss.lostCount()),
                 Plural(totals.frames, "frame").c_str(), options.lossPercent,
                 static_cast<unsigned long long>(options.lossSeed), measured.c_str());
  }
  // Seconds of audio per second of work: 60 s encoded in 0.5 s prints as 120x.
  std::fprintf(out, "speed:          encode %.0fx, decode %.0fx real time\n",
               audioSeconds / totals.encodeSeconds, audioSeconds / decodeSeconds);
  if (output) std::fprintf(out, "decoded:        %s\n", PrintableText(output->name()).c_str());
  std::fflush(out);
}

void RunInfo(const Options& options, const Console& console) {
  const std::string report =
      DescribeFlavor(ReadLibraryProperty, QVGetNumberOfFlavors(nullptr), options.allProperties);
  std::fputs(report.c_str(), console.out);
}

int RunTool(const std::vector<std::string>& args, Console console) {
  try {
    const Options options = ParseArguments(args);
    // The console was passed by value, so this setting reaches the command but not the caller's
    // Console.
    console.quiet = options.quiet;
    if (!options.outputDir.empty()) return static_cast<int>(RunBatch(options, console));
    switch (options.command) {
      case Command::kHelp:
        std::fputs(UsageText().c_str(), console.out);
        break;
      case Command::kVersion:
        std::fprintf(console.out, "quorvel %s\n", QUORVEL_VERSION_STRING);
        break;
      case Command::kEncode:
        RunEncode(options, console);
        break;
      case Command::kDecode:
        RunDecode(options, console);
        break;
      case Command::kRoundtrip:
        RunRoundtrip(options, console);
        break;
      case Command::kInfo:
        RunInfo(options, console);
        break;
    }
    // stdout is buffered, so a full disk or a closed pipe may show only at this flush; ferror also
    // catches a write that failed earlier.
    if (std::fflush(console.out) != 0 || std::ferror(console.out)) {
      throw ToolError(ExitStatus::kOutput, "stdout", "write failed: " + ErrnoText(errno), errno);
    }
    return static_cast<int>(ExitStatus::kOk);
  } catch (const ToolError& error) {
    // The reader of a pipe went away (head, a closed player): the tool
    // ends as filters do, quietly, of SIGPIPE.
    if (error.status() == ExitStatus::kOutput && error.error() == EPIPE) EndOfAClosedPipe();
    std::fprintf(console.err, "%s\n", error.Message().c_str());
    // A command line that cannot be parsed gets the pointer to the help;
    // a refusal that names a file says all there is to say.
    if (error.status() == ExitStatus::kUsage && error.file().empty()) {
      std::fputs("Try 'quorvel --help'.\n", console.err);
    }
    return static_cast<int>(error.status());
  } catch (const std::bad_alloc&) {
    // Shares the codec's exit status. The message is a fixed string, so printing it builds no new
    // one.
    std::fputs("quorvel: out of memory\n", console.err);
    return static_cast<int>(ExitStatus::kCodec);
  }
}

}  // namespace quorvel::tool

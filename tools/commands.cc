#include "tools/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

#include "convert/audio_input.h"
#include "convert/codec_session.h"
#include "convert/coded_stream.h"
#include "convert/frame_loss.h"
#include "convert/output_file.h"
#include "convert/pcm_source.h"
#include "convert/pcm_writer.h"
#include "convert/signatures.h"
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

// Frames per decode call: one second of speech.
constexpr size_t kDecodeChunkFrames = 50;

void Warn(const Console& console, const std::string& file, const std::string& text) {
  if (console.quiet) return;
  if (console.progress != nullptr) console.progress->Clear();
  std::fprintf(console.err, "quorvel: %s: warning: %s\n", file.c_str(), text.c_str());
  std::fflush(console.err);
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Seconds of audio in the input, or -1 when a pipe does not say.
double InputSeconds(const AudioInput& input) {
  return input.frames() < 0 ? -1.0 : static_cast<double>(input.frames()) / input.sampleRate();
}

struct EncodeTotals {
  uint64_t frames = 0;
  double encodeSeconds = 0.0;
};

// The encoder's frame loop: reads inputSamplesPerFrame samples, pads a
// short last frame with silence so no input is lost, encodes, and hands
// each frame with the samples it came from to `consume`.
using FrameConsumer = std::function<void(const int16_t* pcm, size_t samples, const uint8_t* frame)>;

EncodeTotals EncodeAll(PcmSource& source, EncoderSession& encoder, ProgressBar& progress,
                       const FrameConsumer& consume) {
  EncodeTotals totals;
  std::vector<int16_t> pcm(encoder.inputSamplesPerFrame());
  std::vector<uint8_t> frame(encoder.frameBytes());
  const double inputRate = source.input().sampleRate();
  for (;;) {
    const size_t got = source.Read(pcm.data(), pcm.size());
    if (got == 0) break;
    std::fill(pcm.begin() + static_cast<long>(got), pcm.end(), int16_t{0});
    const Clock::time_point start = Clock::now();
    encoder.Encode(pcm.data(), frame.data());
    totals.encodeSeconds += Seconds(Clock::now() - start);
    consume(pcm.data(), got, frame.data());
    ++totals.frames;
    progress.Update(static_cast<double>(source.inputFramesRead()) / inputRate);
    if (got < pcm.size()) break;
  }
  if (totals.frames == 0) {
    throw ToolError(ExitStatus::kInput, source.input().name(), "empty input: no samples");
  }
  return totals;
}

// Raw PCM that starts like a container: its header goes to the encoder as
// samples, which the user should hear about.
void WarnOfARawHeader(const PcmSource& source, const Console& console) {
  const std::string kind = source.input().signature();
  if (source.input().raw() && !kind.empty()) {
    Warn(console, source.input().name(),
         "starts like " + kind + " file; reading it as raw 16-bit PCM anyway, header and all");
  }
}

std::string Plural(uint64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// What the encoder's input lost on the way: samples clipped at full scale,
// and a file that ended before its header said.
void WarnOfLostInput(const PcmSource& source, const Console& console) {
  const AudioInput& input = source.input();
  if (source.clippedSamples() != 0) {
    Warn(console, input.name(),
         Plural(source.clippedSamples(), "sample") + " beyond full scale clipped to 16 bits");
  }
  const int64_t promised = input.promisedFrames();
  if (promised > 0 && source.inputFramesRead() < static_cast<uint64_t>(promised)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the input ends before the length its header promises: %.2f s of %.2f s",
                  static_cast<double>(source.inputFramesRead()) / input.sampleRate(),
                  static_cast<double>(promised) / input.sampleRate());
    Warn(console, input.name(), text);
  }
}

// Coded frames or samples are no use on a screen and can upset it.
void RefuseATerminal(const std::string& output, const char* what) {
  if (output == "-" && isatty(STDOUT_FILENO)) {
    throw ToolError(ExitStatus::kUsage, "stdout",
                    std::string(what) +
                        " are not written to a terminal; redirect them to a file (> out) or a "
                        "pipe (| ...)");
  }
}

std::string FormatDb(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", db);
  return text;
}

// A --lost frame past the end of a stream of `frames` frames is a usage
// error.
void CheckLostFrames(const std::vector<FrameRange>& lost, uint64_t frames,
                     const std::string& name) {
  if (lost.empty() || lost.back().last < frames) return;
  throw ToolError(ExitStatus::kUsage, name,
                  "--lost: frame " + std::to_string(lost.back().last) +
                      " is past the end of the stream (" + Plural(frames, "frame") +
                      (frames == 0 ? ")" : ", 0 to " + std::to_string(frames - 1) + ")"));
}

// Decodes `count` frames that are frames first.. of the stream, concealing
// those that `loss` names; each run of frames that arrived goes to the
// decoder in one call.
void DecodeWithLoss(DecoderSession& decoder, FrameLoss& loss, uint64_t first, const uint8_t* coded,
                    size_t count, int16_t* pcm) {
  constexpr size_t kBytes = DecoderSession::kFrameBytes;
  constexpr size_t kSamples = DecoderSession::kFrameSamples;
  size_t run = 0;  // first frame of the run not yet decoded
  for (size_t f = 0; f < count; ++f) {
    if (!loss.Lost(first + f)) continue;
    if (f > run) decoder.Decode(coded + run * kBytes, f - run, pcm + run * kSamples);
    decoder.Conceal(pcm + f * kSamples);
    run = f + 1;
  }
  if (count > run) decoder.Decode(coded + run * kBytes, count - run, pcm + run * kSamples);
}

}  // namespace

void RunEncode(const Options& options, const Console& console) {
  RefuseOutputOverInput(options.input, options.output);
  RefuseATerminal(options.output, "coded frames");
  PcmSource source(options.input, options.rawRate, options.codecRate);
  WarnOfARawHeader(source, console);
  EncoderSession encoder(source.rate(), source.input().name());
  OutputFile output(options.output);
  ProgressBar progress(InputSeconds(source.input()), !console.quiet, console.err);
  Console shown = console;
  shown.progress = &progress;
  EncodeAll(source, encoder, progress, [&](const int16_t*, size_t, const uint8_t* frame) {
    output.Write(frame, encoder.frameBytes());
  });
  output.Commit();
  WarnOfLostInput(source, shown);
}

void RunDecode(const Options& options, const Console& console) {
  RefuseOutputOverInput(options.input, options.output);
  const PcmFormat format = PcmFormatFor(options.output, options.wavToStdout);
  RefuseATerminal(options.output, "decoded samples");
  CodedReader reader(options.input, DecoderSession::kFrameBytes);
  // Frames to conceal past the end of a file are refused before any work;
  // on a pipe, once its end is reached.
  if (reader.size() >= 0) {
    CheckLostFrames(options.lostFrames,
                    static_cast<uint64_t>(reader.size()) / DecoderSession::kFrameBytes,
                    reader.name());
  }
  FrameLoss loss(options.lostFrames);
  DecoderSession decoder(reader.name());
  OutputFile output(options.output);
  const double totalSeconds =
      reader.size() < 0 ? -1.0
                        : static_cast<double>(reader.size() / DecoderSession::kFrameBytes) *
                              DecoderSession::kFrameSamples / DecoderSession::kSampleRate;
  ProgressBar progress(totalSeconds, !console.quiet, console.err);
  Console shown = console;
  shown.progress = &progress;

  std::vector<uint8_t> coded(kDecodeChunkFrames * DecoderSession::kFrameBytes);
  std::vector<int16_t> pcm(kDecodeChunkFrames * DecoderSession::kFrameSamples);
  // Made on the first frame, so an input with none writes nothing at all.
  std::optional<PcmWriter> writer;
  uint64_t frames = 0;
  while (const size_t got = reader.ReadFrames(coded.data(), kDecodeChunkFrames)) {
    if (!writer) {
      const std::string kind = SignatureOf(reader.head().data(), reader.head().size());
      if (!kind.empty()) {
        Warn(shown, reader.name(),
             "starts like " + kind + " file; decoding it as coded frames anyway");
      }
      writer.emplace(output, format, DecoderSession::kSampleRate);
    }
    DecodeWithLoss(decoder, loss, frames, coded.data(), got, pcm.data());
    writer->Write(pcm.data(), got * DecoderSession::kFrameSamples);
    frames += got;
    progress.Update(static_cast<double>(frames * DecoderSession::kFrameSamples) /
                    DecoderSession::kSampleRate);
  }
  const size_t trailing = reader.trailingBytes();
  if (frames == 0) {
    throw ToolError(ExitStatus::kInput, reader.name(),
                    trailing == 0 ? "empty input: no bytes"
                                  : "no whole " + std::to_string(DecoderSession::kFrameBytes) +
                                        "-byte frame, only " + Plural(trailing, "byte"));
  }
  CheckLostFrames(options.lostFrames, frames, reader.name());
  if (trailing != 0) {
    Warn(shown, reader.name(),
         Plural(trailing, "trailing byte") + " after the last whole " +
             std::to_string(DecoderSession::kFrameBytes) + "-byte frame, not decoded");
  }
  writer->Finish();
  output.Commit();
}

void RunRoundtrip(const Options& options, const Console& console) {
  RefuseOutputOverInput(options.input, options.output);
  std::optional<PcmFormat> format;
  if (!options.output.empty()) format = PcmFormatFor(options.output, options.wavToStdout);
  RefuseATerminal(options.output, "decoded samples");
  PcmSource source(options.input, options.rawRate, options.codecRate);
  WarnOfARawHeader(source, console);
  const std::string& name = source.input().name();
  EncoderSession encoder(source.rate(), name);
  DecoderSession decoder(name);
  std::optional<OutputFile> output;
  if (!options.output.empty()) output.emplace(options.output);
  std::optional<PcmWriter> writer;
  std::optional<ProgressBar> progress;
  progress.emplace(InputSeconds(source.input()), !console.quiet, console.err);

  // The decoded samples line up with the codec's input sample for sample
  // only when the encoder works at the rate it was given.
  const bool measureSnr = source.rate() == DecoderSession::kSampleRate;
  SegmentalSnr snr;
  std::vector<int16_t> decoded(DecoderSession::kFrameSamples);
  double decodeSeconds = 0.0;
  // With --loss a second decoder conceals the dropped frames; it is
  // measured against the first, and its output is the one written.
  const bool lossy = options.lossPercent >= 0.0;
  std::optional<DecoderSession> lossyDecoder;
  if (lossy) lossyDecoder.emplace(name);
  FrameLoss loss(lossy ? options.lossPercent : 0.0, options.lossSeed);
  SegmentalSnr lossSnr(1.0);
  std::vector<int16_t> concealed(DecoderSession::kFrameSamples);
  uint64_t frameIndex = 0;
  const EncodeTotals totals = EncodeAll(
      source, encoder, *progress, [&](const int16_t* pcm, size_t samples, const uint8_t* frame) {
        const Clock::time_point start = Clock::now();
        decoder.Decode(frame, 1, decoded.data());
        decodeSeconds += Seconds(Clock::now() - start);
        if (measureSnr) snr.Add(pcm, decoded.data(), samples);
        if (lossy) {
          DecodeWithLoss(*lossyDecoder, loss, frameIndex, frame, 1, concealed.data());
          lossSnr.Add(decoded.data(), concealed.data(), samples);
        }
        ++frameIndex;
        if (output) {
          if (!writer) {
            writer.emplace(*output, *format, DecoderSession::kSampleRate);
          }
          writer->Write(lossy ? concealed.data() : decoded.data(), decoded.size());
        }
      });
  if (writer) {
    writer->Finish();
    output->Commit();
  }
  progress.reset();  // clears the bar's line before the figures
  WarnOfLostInput(source, console);

  const double inputRate = source.input().sampleRate();
  const double audioSeconds = static_cast<double>(source.inputFramesRead()) / inputRate;
  const double frameSeconds = static_cast<double>(encoder.inputSamplesPerFrame()) / source.rate();
  std::FILE* out = options.output == "-" ? console.err : console.out;
  std::fprintf(out, "input:          %s, %.2f s at %.0f Hz, %s%s\n", name.c_str(), audioSeconds,
               inputRate,
               Plural(static_cast<uint64_t>(source.input().channels()), "channel").c_str(),
               source.converted() ? ", converted to 8000 Hz" : "");
  std::fprintf(out, "bitrate:        %.2f kbit/s (%s of %zu bytes)\n",
               static_cast<double>(encoder.frameBytes()) * 8.0 / frameSeconds / 1000.0,
               Plural(totals.frames, "frame").c_str(), encoder.frameBytes());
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
  std::fprintf(out, "speed:          encode %.0fx, decode %.0fx real time\n",
               audioSeconds / totals.encodeSeconds, audioSeconds / decodeSeconds);
  if (output) std::fprintf(out, "decoded:        %s\n", output->name().c_str());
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
    if (std::fflush(console.out) != 0 || std::ferror(console.out)) {
      throw ToolError(ExitStatus::kOutput, "stdout", "write failed: " + ErrnoText(errno));
    }
    return static_cast<int>(ExitStatus::kOk);
  } catch (const ToolError& error) {
    std::fprintf(console.err, "%s\n", error.Message().c_str());
    // A command line that cannot be parsed gets the pointer to the help;
    // a refusal that names a file says all there is to say.
    if (error.status() == ExitStatus::kUsage && error.file().empty()) {
      std::fputs("Try 'quorvel --help'.\n", console.err);
    }
    return static_cast<int>(error.status());
  } catch (const std::bad_alloc&) {
    std::fputs("quorvel: out of memory\n", console.err);
    return static_cast<int>(ExitStatus::kCodec);
  }
}

}  // namespace quorvel::tool

#include "convert/file_coding.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "convert/coded_stream.h"
#include "convert/output_file.h"
#include "convert/pcm_writer.h"
#include "convert/signatures.h"
#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Frames per decode call: one second of speech.
constexpr size_t kDecodeChunkFrames = 50;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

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

}  // namespace

std::string Plural(uint64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

double InputSeconds(const AudioInput& input) {
  return input.frames() < 0 ? -1.0 : static_cast<double>(input.frames()) / input.sampleRate();
}

void RefuseATerminal(const std::string& output, const char* what) {
  if (output == "-" && isatty(STDOUT_FILENO)) {
    throw ToolError(ExitStatus::kUsage, "stdout",
                    std::string(what) +
                        " are not written to a terminal; redirect them to a file (> out) or a "
                        "pipe (| ...)");
  }
}

EncodeTotals EncodeAll(PcmSource& source, EncoderSession& encoder, CodingObserver& observer,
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
    observer.Progressed(static_cast<double>(source.inputFramesRead()) / inputRate);
    if (got < pcm.size()) break;
  }
  if (totals.frames == 0) {
    throw ToolError(ExitStatus::kInput, source.input().name(), "empty input: no samples");
  }
  return totals;
}

void WarnOfARawHeader(const PcmSource& source, CodingObserver& observer) {
  const std::string kind = source.input().signature();
  if (source.input().raw() && !kind.empty()) {
    observer.Warned(source.input().name(), "starts like " + kind +
                                               " file; reading it as raw 16-bit PCM anyway, "
                                               "header and all");
  }
}

void WarnOfLostInput(const PcmSource& source, CodingObserver& observer) {
  const AudioInput& input = source.input();
  if (source.clippedSamples() != 0) {
    observer.Warned(input.name(), Plural(source.clippedSamples(), "sample") +
                                      " beyond full scale clipped to 16 bits");
  }
  const int64_t promised = input.promisedFrames();
  if (promised > 0 && source.inputFramesRead() < static_cast<uint64_t>(promised)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the input ends before the length its header promises: %.2f s of %.2f s",
                  static_cast<double>(source.inputFramesRead()) / input.sampleRate(),
                  static_cast<double>(promised) / input.sampleRate());
    observer.Warned(input.name(), text);
  }
}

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

CodingResult EncodeFile(const EncodeSettings& settings, CodingObserver& observer) {
  RefuseOutputOverInput(settings.input, settings.output);
  RefuseATerminal(settings.output, "coded frames");
  PcmSource source(settings.input, settings.rawRate, settings.codecRate);
  WarnOfARawHeader(source, observer);
  EncoderSession encoder(source.rate(), source.input().name());
  OutputFile output(settings.output);
  observer.Started(InputSeconds(source.input()));
  const EncodeTotals totals =
      EncodeAll(source, encoder, observer, [&](const int16_t*, size_t, const uint8_t* frame) {
        output.Write(frame, encoder.frameBytes());
      });
  output.Commit();
  WarnOfLostInput(source, observer);
  return {static_cast<double>(source.inputFramesRead()) / source.input().sampleRate(),
          totals.frames};
}

CodingResult DecodeFile(const DecodeSettings& settings, CodingObserver& observer) {
  RefuseOutputOverInput(settings.input, settings.output);
  const PcmFormat format = PcmFormatFor(settings.output, settings.wavToStdout);
  RefuseATerminal(settings.output, "decoded samples");
  CodedReader reader(settings.input, DecoderSession::kFrameBytes);
  // Frames to conceal past the end of a file are refused before any work;
  // on a pipe, once its end is reached.
  if (reader.size() >= 0) {
    CheckLostFrames(settings.lostFrames,
                    static_cast<uint64_t>(reader.size()) / DecoderSession::kFrameBytes,
                    reader.name());
  }
  FrameLoss loss(settings.lostFrames);
  DecoderSession decoder(reader.name());
  OutputFile output(settings.output);
  observer.Started(reader.size() < 0
                       ? -1.0
                       : static_cast<double>(reader.size() / DecoderSession::kFrameBytes) *
                             DecoderSession::kFrameSamples / DecoderSession::kSampleRate);

  std::vector<uint8_t> coded(kDecodeChunkFrames * DecoderSession::kFrameBytes);
  std::vector<int16_t> pcm(kDecodeChunkFrames * DecoderSession::kFrameSamples);
  // Made on the first frame, so an input with none writes nothing at all.
  std::optional<PcmWriter> writer;
  uint64_t frames = 0;
  while (const size_t got = reader.ReadFrames(coded.data(), kDecodeChunkFrames)) {
    if (!writer) {
      const std::string kind = SignatureOf(reader.head().data(), reader.head().size());
      if (!kind.empty()) {
        observer.Warned(reader.name(),
                        "starts like " + kind + " file; decoding it as coded frames anyway");
      }
      writer.emplace(output, format, DecoderSession::kSampleRate);
    }
    DecodeWithLoss(decoder, loss, frames, coded.data(), got, pcm.data());
    writer->Write(pcm.data(), got * DecoderSession::kFrameSamples);
    frames += got;
    observer.Progressed(static_cast<double>(frames * DecoderSession::kFrameSamples) /
                        DecoderSession::kSampleRate);
  }
  const size_t trailing = reader.trailingBytes();
  if (frames == 0) {
    throw ToolError(ExitStatus::kInput, reader.name(),
                    trailing == 0 ? "empty input: no bytes"
                                  : "no whole " + std::to_string(DecoderSession::kFrameBytes) +
                                        "-byte frame, only " + Plural(trailing, "byte"));
  }
  CheckLostFrames(settings.lostFrames, frames, reader.name());
  if (trailing != 0) {
    observer.Warned(reader.name(), Plural(trailing, "trailing byte") + " after the last whole " +
                                       std::to_string(DecoderSession::kFrameBytes) +
                                       "-byte frame, not decoded");
  }
  writer->Finish();
  output.Commit();
  return {static_cast<double>(frames * DecoderSession::kFrameSamples) / DecoderSession::kSampleRate,
          frames};
}

}  // namespace quorvel::tool

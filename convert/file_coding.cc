/*
 * Runs one file through the encoder or decoder, from opening the input to moving the finished
 * output into place. The constructors check and open things in their member initializers, so the
 * order in which the classes declare their members is the order of the work. Encoding then reads,
 * encodes and writes one frame at a time, while decoding moves chunks of frames and conceals the
 * lost ones. A temporary output that was not committed is removed when its object is destroyed.
 */
#include "convert/file_coding.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "convert/signatures.h"
#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A --lost frame past the end of a stream of `frames` frames is a usage
// error.
void CheckLostFrames(const std::vector<FrameRange>& lost, uint64_t frames,
                     const std::string& name) {
  // Merged ranges are sorted and disjoint, so the last one holds the highest index. With 100
  // frames, index 99 passes and 100 is refused as outside 0 to 99.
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
    // A short read leaves the previous frame's samples in the tail; without the zeros they would
    // be encoded again.
    std::fill(pcm.begin() + static_cast<long>(got), pcm.end(), int16_t{0});
    const Clock::time_point start = Clock::now();
    encoder.Encode(pcm.data(), frame.data());
    totals.encodeSeconds += Seconds(Clock::now() - start);
    consume(pcm.data(), got, frame.data());
    ++totals.frames;
    observer.Progressed(static_cast<double>(source.inputFramesRead()) / inputRate);
    // A short read marks the end. An input that fills its last frame exactly ends at the next
    // Read, which returns 0.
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

void WarnOfAnAudioFile(const CodedReader& reader, CodingObserver& observer) {
  const std::string kind = SignatureOf(reader.head().data(), reader.head().size());
  if (!kind.empty()) {
    observer.Warned(reader.name(),
                    "starts like " + kind + " file; decoding it as coded frames anyway");
  }
}

void WarnOfTrailingBytes(const CodedReader& reader, CodingObserver& observer) {
  const size_t trailing = reader.trailingBytes();
  if (trailing != 0) {
    observer.Warned(reader.name(), Plural(trailing, "trailing byte") + " after the last whole " +
                                       std::to_string(DecoderSession::kFrameBytes) +
                                       "-byte frame, not decoded");
  }
}

// Lost is asked once for each frame, in stream order, as FrameLoss needs. With first 0, count 5
// and frames 2 and 3 lost, the calls are Decode of frames 0 and 1, Conceal of 2, Conceal of 3,
// then Decode of frame 4; run goes from 0 to 3 to 4.
void DecodeWithLoss(DecoderSession& decoder, FrameLoss& loss, uint64_t first, const uint8_t* coded,
                    size_t count, int16_t* pcm) {
  constexpr size_t kBytes = DecoderSession::kFrameBytes;
  constexpr size_t kSamples = DecoderSession::kFrameSamples;
  size_t run = 0;  // first frame of the run not yet decoded
  for (size_t f = 0; f < count; ++f) {
    if (!loss.Lost(first + f)) continue;
    // The frames before the gap go first, so that the decoder has reached it when Conceal is
    // called. Two losses in a row leave f equal to run and nothing to decode.
    if (f > run) decoder.Decode(coded + run * kBytes, f - run, pcm + run * kSamples);
    decoder.Conceal(pcm + f * kSamples);
    run = f + 1;
  }
  if (count > run) decoder.Decode(coded + run * kBytes, count - run, pcm + run * kSamples);
}

namespace {

// What the constructors check and open, in the order the work starts.
PcmSource OpenSource(const EncodeSettings& settings) {
  RefuseOutputOverInput(settings.input, settings.output);
  RefuseATerminal(settings.output, "coded frames");
  return PcmSource(settings.input, settings.rawRate, settings.codecRate);
}

EncoderSession OpenEncoder(const PcmSource& source, CodingObserver& observer) {
  WarnOfARawHeader(source, observer);
  return EncoderSession(source.rate(), source.input().name());
}

PcmFormat CheckedFormat(const DecodeSettings& settings) {
  RefuseOutputOverInput(settings.input, settings.output);
  const PcmFormat format = PcmFormatFor(settings.output, settings.wavToStdout);
  RefuseATerminal(settings.output, "decoded samples");
  return format;
}

// The frames --lost and --lost-file name, together.
std::vector<FrameRange> LostFrames(const DecodeSettings& settings) {
  std::vector<FrameRange> lost = settings.lostFrames;
  for (const std::string& file : settings.lostFiles) {
    const std::vector<FrameRange> listed = ReadFrameListFile(file);
    lost.insert(lost.end(), listed.begin(), listed.end());
  }
  // The lists may overlap one another, so the combined one is merged again; FrameLoss and
  // CheckLostFrames both depend on sorted, disjoint ranges.
  return MergeFrameRanges(std::move(lost));
}

// Frames to conceal past the end of a file are refused before any work;
// on a pipe, once its end is reached.
FrameLoss CheckedLoss(const std::vector<FrameRange>& lost, const CodedReader& reader) {
  if (reader.size() >= 0) {
    CheckLostFrames(lost, static_cast<uint64_t>(reader.size()) / DecoderSession::kFrameBytes,
                    reader.name());
  }
  return FrameLoss(lost);
}

}  // namespace

// Members are initialized in declaration order: the input is opened first, then the encoder, and
// the output is created only when both have succeeded. The buffers take their sizes from the
// encoder, so it must stay declared ahead of them.
FileEncoding::FileEncoding(const EncodeSettings& settings, CodingObserver& observer)
    : observer_(observer),
      source_(OpenSource(settings)),
      encoder_(OpenEncoder(source_, observer)),
      output_(settings.output),
      pcm_(encoder_.inputSamplesPerFrame()),
      frame_(encoder_.frameBytes()) {
  observer.Started(InputSeconds(source_.input()));
}

bool FileEncoding::ReadFrame() {
  const size_t got = source_.Read(pcm_.data(), pcm_.size());
  if (got == 0) return false;
  std::fill(pcm_.begin() + static_cast<long>(got), pcm_.end(), int16_t{0});
  // With 320 samples to a frame, an input of 700 gives reads of 320, 320 and 60; the last is
  // padded with 260 zeros and sets last_. An input of 640 never sets it, and the third ReadFrame
  // returns false.
  last_ = got < pcm_.size();
  return true;
}

void FileEncoding::WriteFrame() {
  output_.Write(frame_.data(), frame_.size());
  ++frames_;
  observer_.Progressed(static_cast<double>(source_.inputFramesRead()) /
                       source_.input().sampleRate());
}

CodingResult FileEncoding::Finish() {
  // Thrown before Commit, so an empty input leaves an existing output file as it was.
  if (frames_ == 0) throw ToolError(ExitStatus::kInput, name(), "empty input: no samples");
  output_.Commit();
  WarnOfLostInput(source_, observer_);
  return {static_cast<double>(source_.inputFramesRead()) / source_.input().sampleRate(), frames_};
}

CodingResult EncodeFile(const EncodeSettings& settings, CodingObserver& observer) {
  FileEncoding file(settings, observer);
  while (file.ReadFrame()) {
    file.encoder().Encode(file.pcm(), file.frame());
    file.WriteFrame();
    if (file.last()) break;
  }
  return file.Finish();
}

// Bad settings, an unreadable frame list and losses past the end of a file are all found before
// output_ creates anything. lost_ is kept beside loss_ because Finish checks it again, against the
// frames really decoded.
FileDecoding::FileDecoding(const DecodeSettings& settings, CodingObserver& observer)
    : observer_(observer),
      format_(CheckedFormat(settings)),
      lost_(LostFrames(settings)),
      reader_(settings.input, DecoderSession::kFrameBytes),
      loss_(CheckedLoss(lost_, reader_)),
      decoder_(reader_.name()),
      output_(settings.output),
      coded_(kChunkFrames * DecoderSession::kFrameBytes),
      pcm_(kChunkFrames * DecoderSession::kFrameSamples) {
  observer.Started(reader_.size() < 0
                       ? -1.0
                       : static_cast<double>(reader_.size() / DecoderSession::kFrameBytes) *
                             DecoderSession::kFrameSamples / DecoderSession::kSampleRate);
}

size_t FileDecoding::ReadChunk() {
  chunkFrames_ = reader_.ReadFrames(coded_.data(), kChunkFrames);
  // The writer waits for a first whole frame, so an input without one never gets a writer, and the
  // look at the stream's first bytes happens just once, after they have been read.
  if (chunkFrames_ != 0 && !writer_) {
    WarnOfAnAudioFile(reader_, observer_);
    writer_.emplace(output_, format_, DecoderSession::kSampleRate);
  }
  return chunkFrames_;
}

void FileDecoding::WriteChunk() {
  writer_->Write(pcm_.data(), chunkFrames_ * DecoderSession::kFrameSamples);
  // Advanced only after the write, so during decoding framesDone() is still the stream index of
  // the chunk's first frame, which DecodeWithLoss takes as first.
  frames_ += chunkFrames_;
  observer_.Progressed(static_cast<double>(frames_ * DecoderSession::kFrameSamples) /
                       DecoderSession::kSampleRate);
}

CodingResult FileDecoding::Finish() {
  const size_t trailing = reader_.trailingBytes();
  if (frames_ == 0) {
    throw ToolError(ExitStatus::kInput, name(),
                    trailing == 0 ? "empty input: no bytes"
                                  : "no whole " + std::to_string(DecoderSession::kFrameBytes) +
                                        "-byte frame, only " + Plural(trailing, "byte"));
  }
  // Catches a lost frame past the end of a pipe, whose length was unknown at the start. Throwing
  // here, ahead of Commit, keeps a temporary output from being moved into place.
  CheckLostFrames(lost_, frames_, name());
  WarnOfTrailingBytes(reader_, observer_);
  // The writer finishes while the output is still open, since Commit closes a temporary file
  // before renaming it.
  writer_->Finish();
  output_.Commit();
  return {
      static_cast<double>(frames_ * DecoderSession::kFrameSamples) / DecoderSession::kSampleRate,
      frames_};
}

CodingResult DecodeFile(const DecodeSettings& settings, CodingObserver& observer) {
  FileDecoding file(settings, observer);
  while (const size_t got = file.ReadChunk()) {
    DecodeWithLoss(file.decoder(), file.lostFrames(), file.framesDone(), file.coded(), got,
                   file.pcm());
    file.WriteChunk();
  }
  return file.Finish();
}

}  // namespace quorvel::tool

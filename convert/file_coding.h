// One file encoded or decoded, from its path to its output's path: the
// frame loops, the checks before any work and the warnings about the input,
// shared by the quorvel tool's encode and decode and by the Python module,
// so that both give the same bytes and say the same things.
#ifndef QUORVEL_CONVERT_FILE_CODING_H
#define QUORVEL_CONVERT_FILE_CODING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/codec_session.h"
#include "convert/coded_stream.h"
#include "convert/frame_loss.h"
#include "convert/output_file.h"
#include "convert/pcm_source.h"
#include "convert/pcm_writer.h"

namespace quorvel::tool {

// What a run tells its caller as it goes; each does nothing by default.
class CodingObserver {
 public:
  virtual ~CodingObserver() = default;
  // Once, when the input is open and the output created: the seconds of
  // audio to come, or -1 when a pipe does not say.
  virtual void Started(double /*totalSeconds*/) {}
  // Seconds of audio coded so far.
  virtual void Progressed(double /*seconds*/) {}
  // Something about `file` that the user should hear, the output being
  // written all the same.
  virtual void Warned(const std::string& /*file*/, const std::string& /*text*/) {}
};

struct EncodeSettings {
  std::string input;       // "-" is stdin
  std::string output;      // "-" is stdout
  uint32_t rawRate = 0;    // raw 16-bit PCM at this rate; 0 when the input says
  bool codecRate = false;  // 11025, 22050 and 44100 Hz to the encoder's own converters
};

struct DecodeSettings {
  std::string input;                   // "-" is stdin
  std::string output;                  // "-" is stdout; its extension chooses the format
  bool wavToStdout = false;            // a WAV header even on stdout
  std::vector<FrameRange> lostFrames;  // concealed instead of decoded
  // Files of more frames to conceal, one frame or range per line.
  std::vector<std::string> lostFiles;
};

// What a run did: seconds of audio (the input's, when encoding) and frames.
struct CodingResult {
  double seconds = 0.0;
  uint64_t frames = 0;
};

// Encodes or decodes one file. Throws ToolError before any output exists
// (an output that is the input, coded data for a terminal, an input that
// cannot be read) and, with the output removed, when the work fails.
CodingResult EncodeFile(const EncodeSettings& settings, CodingObserver& observer);
CodingResult DecodeFile(const DecodeSettings& settings, CodingObserver& observer);

// One file being encoded, for a caller that runs the encoder itself (one
// stream, or many side by side): the constructor makes the checks, opens
// the input, gives the warnings about its start and creates the output;
// then frame by frame ReadFrame, encode pcm() into frame(), WriteFrame,
// until ReadFrame says the input has ended or last() is set; then Finish.
// Throws ToolError as EncodeFile does; the output is removed unless
// Finish moves it into place.
class FileEncoding {
 public:
  FileEncoding(const EncodeSettings& settings, CodingObserver& observer);

  const std::string& name() const { return source_.input().name(); }
  EncoderSession& encoder() { return encoder_; }
  // Reads the next frame's samples into pcm(), a short last frame padded
  // with silence; false when the input has no more.
  bool ReadFrame();
  const int16_t* pcm() const { return pcm_.data(); }
  uint8_t* frame() { return frame_.data(); }
  // The frame just read was the input's last.
  bool last() const { return last_; }
  // Writes frame() out.
  void WriteFrame();
  // Moves the output into place and gives the warnings about the input's
  // end. Throws ToolError for an input without samples.
  CodingResult Finish();

 private:
  CodingObserver& observer_;
  PcmSource source_;
  EncoderSession encoder_;
  OutputFile output_;
  std::vector<int16_t> pcm_;
  std::vector<uint8_t> frame_;
  uint64_t frames_ = 0;
  bool last_ = false;
};

// One file being decoded, the same way: ReadChunk, decode its frames from
// coded() into pcm(), WriteChunk, until ReadChunk returns 0; then Finish.
// Frames to conceal are the caller's to conceal (lostFrames()).
class FileDecoding {
 public:
  // Whole frames read at a time: one second of speech.
  static constexpr size_t kChunkFrames = 50;

  FileDecoding(const DecodeSettings& settings, CodingObserver& observer);

  const std::string& name() const { return reader_.name(); }
  DecoderSession& decoder() { return decoder_; }
  FrameLoss& lostFrames() { return loss_; }
  // The frames decoded before the chunk that ReadChunk reads.
  uint64_t framesDone() const { return frames_; }
  // Reads up to kChunkFrames whole frames into coded(); returns how many,
  // 0 at the end of the input.
  size_t ReadChunk();
  const uint8_t* coded() const { return coded_.data(); }
  int16_t* pcm() { return pcm_.data(); }
  size_t chunkFrames() const { return chunkFrames_; }
  // Writes the chunk's samples out.
  void WriteChunk();
  // Moves the output into place. Throws ToolError for an input without a
  // whole frame, and for frames to conceal past its end.
  CodingResult Finish();

 private:
  CodingObserver& observer_;
  PcmFormat format_;
  std::vector<FrameRange> lost_;  // lostFrames and lostFiles' frames, merged
  CodedReader reader_;
  FrameLoss loss_;
  DecoderSession decoder_;
  OutputFile output_;
  std::vector<uint8_t> coded_;
  std::vector<int16_t> pcm_;
  std::optional<PcmWriter> writer_;  // made on the first frame
  size_t chunkFrames_ = 0;
  uint64_t frames_ = 0;
};

// The pieces that the tool's roundtrip shares with EncodeFile.

// "1 frame", "2 frames".
std::string Plural(uint64_t count, const char* word);

// Seconds of audio in the input, or -1 when a pipe does not say.
double InputSeconds(const AudioInput& input);

// Refuses "-" as the output when stdout is a terminal: coded frames or
// samples (`what`) are no use on a screen and can upset it.
void RefuseATerminal(const std::string& output, const char* what);

struct EncodeTotals {
  uint64_t frames = 0;
  double encodeSeconds = 0.0;  // spent in the encoder
};

// The encoder's frame loop: reads inputSamplesPerFrame samples, pads a
// short last frame with silence so no input is lost, encodes, and hands
// each frame with the samples it came from to `consume`; tells `observer`
// the seconds of input read. Throws ToolError on an input without samples.
using FrameConsumer = std::function<void(const int16_t* pcm, size_t samples, const uint8_t* frame)>;
EncodeTotals EncodeAll(PcmSource& source, EncoderSession& encoder, CodingObserver& observer,
                       const FrameConsumer& consume);

// Raw PCM that starts like a container: its header goes to the encoder as
// samples, which the user should hear about.
void WarnOfARawHeader(const PcmSource& source, CodingObserver& observer);

// What the encoder's input lost on the way: samples clipped at full scale,
// and a file that ended before its header said.
void WarnOfLostInput(const PcmSource& source, CodingObserver& observer);

// A coded stream that starts like an audio file (after its first frames
// are read): it is decoded as frames all the same, and sounds like noise.
void WarnOfAnAudioFile(const CodedReader& reader, CodingObserver& observer);

// At the end of a coded stream: bytes that made no whole frame.
void WarnOfTrailingBytes(const CodedReader& reader, CodingObserver& observer);

// Decodes `count` frames that are frames first.. of the stream, concealing
// those that `loss` names; each run of frames that arrived goes to the
// decoder in one call.
void DecodeWithLoss(DecoderSession& decoder, FrameLoss& loss, uint64_t first, const uint8_t* coded,
                    size_t count, int16_t* pcm);

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_FILE_CODING_H

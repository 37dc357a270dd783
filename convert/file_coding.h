// One file encoded or decoded, from its path to its output's path: the
// frame loops, the checks before any work and the warnings about the input,
// shared by the quorvel tool's encode and decode and by the Python module,
// so that both give the same bytes and say the same things.
#ifndef QUORVEL_CONVERT_FILE_CODING_H
#define QUORVEL_CONVERT_FILE_CODING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/codec_session.h"
#include "convert/frame_loss.h"
#include "convert/pcm_source.h"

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

// Decodes `count` frames that are frames first.. of the stream, concealing
// those that `loss` names; each run of frames that arrived goes to the
// decoder in one call.
void DecodeWithLoss(DecoderSession& decoder, FrameLoss& loss, uint64_t first, const uint8_t* coded,
                    size_t count, int16_t* pcm);

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_FILE_CODING_H

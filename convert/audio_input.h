// Audio read through libsndfile, as mono samples on the normalised scale
// (full scale 1.0): WAV, FLAC, AIFF and the rest from a file or a pipe, or
// raw 16-bit little-endian mono PCM.
#ifndef QUORVEL_CONVERT_AUDIO_INPUT_H
#define QUORVEL_CONVERT_AUDIO_INPUT_H

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::tool {

class StdinRelay;

// Raw PCM rate when nothing says otherwise, and the rates raw input may
// be given at.
inline constexpr uint32_t kDefaultRawRate = 8000;
inline constexpr uint32_t kMinRawRate = 1000;
inline constexpr uint32_t kMaxRawRate = 384000;

// The extension of the last part of `path`, in lower case, without the
// dot; "" when there is none.
std::string LowerExtension(const std::string& path);

// True for names that say "raw 16-bit PCM": .raw, .pcm or .s16, any case.
bool NamesRawPcm(const std::string& path);

class AudioInput {
 public:
  // Opens `path` ("-" is stdin). With a non-zero `rawRate`, or a raw name,
  // the input is raw PCM at `rawRate` (8000 Hz when 0); stdin is raw only
  // with a `rawRate`, and otherwise must be audio that libsndfile reads
  // from it. Throws ToolError (kInput): missing, unreadable, a directory,
  // not audio, empty.
  AudioInput(const std::string& path, uint32_t rawRate);
  ~AudioInput();  // out of line: StdinRelay is incomplete here
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  const std::string& name() const { return name_; }
  uint32_t sampleRate() const { return static_cast<uint32_t>(info_.samplerate); }
  int channels() const { return info_.channels; }
  // Frames in the input, or -1 when a pipe leaves it open.
  int64_t frames() const { return framesKnown_ ? info_.frames : -1; }
  // Frames a file's header promises, or -1 when it does not say (a pipe,
  // whose writer often cannot know). More than frames() when the file ends
  // early; libsndfile reads what is there.
  int64_t promisedFrames() const { return promisedFrames_; }
  // True when the input is read as raw PCM.
  bool raw() const { return raw_; }
  // The kind of file its first bytes look like ("a WAV"), or "".
  std::string signature() const;

  // Reads up to `count` frames mixed to mono into `mono`; returns how many,
  // fewer only at the end of the input.
  size_t ReadMono(double* mono, size_t count);

  // True when the input holds 16-bit mono PCM, which ReadPcm16 delivers as
  // it is: the same samples that ReadMono and a conversion back to 16 bits
  // give, without the round trip through the normalised scale.
  bool pcm16Mono() const;
  // Reads up to `count` samples of 16-bit mono input; returns how many,
  // fewer only at the end of the input.
  size_t ReadPcm16(int16_t* pcm, size_t count);

 private:
  struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  // Closes the opened file or the relay's pipe (never stdin itself).
  struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
  };

  void OpenFile(const std::string& path, uint32_t rawRate);
  void OpenStdin(uint32_t rawRate);
  // When libsndfile cannot read it: "<refusal> (<its reason>); <hint>".
  void OpenDescriptor(int fd, bool raw, uint32_t rawRate, const std::string& refusal,
                      const std::string& hint);
  // For inputs of known length: the length is known, and it is not 0.
  void RequireSamples();
  // For a file: what its header promised, from libsndfile's account of a
  // data chunk that runs past the end ("data : N (should be M)").
  void FindPromisedFrames();

  std::string name_;
  // Destroyed bottom up: libsndfile lets go first, then the descriptor
  // closes, and only then does the relay, whose thread that close stops.
  std::unique_ptr<StdinRelay> relay_;
  Descriptor owned_;
  std::unique_ptr<SNDFILE, SndfileCloser> file_;
  SF_INFO info_{};
  bool framesKnown_ = false;
  int64_t promisedFrames_ = -1;
  bool raw_ = false;
  std::vector<uint8_t> head_;  // the first bytes, where they can be seen
  std::vector<double> interleaved_;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_AUDIO_INPUT_H

// What the first bytes of a file say it is: the signatures of the audio
// containers the tool knows, for telling a user that a file given as raw
// PCM or as coded frames looks like something else.
#ifndef QUORVEL_CONVERT_SIGNATURES_H
#define QUORVEL_CONVERT_SIGNATURES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::tool {

// Bytes enough to recognise every signature.
inline constexpr size_t kSignatureBytes = 12;

// The kind of file `head` starts like, with its article, as a message says
// it ("a WAV", "an Ogg"), or "" when it starts like none: WAV (RIFF, RIFX,
// RF64), W64, AIFF, AU, CAF, FLAC, Ogg, MP3 (an ID3 tag or a layer III
// frame header), SPHERE, VOC.
std::string SignatureOf(const uint8_t* head, size_t size);

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_SIGNATURES_H

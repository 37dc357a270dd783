/*
 * Compares the start of a file with a fixed table of byte strings and returns the wording of the
 * first entry that matches, or an empty string.
 */
#include "convert/signatures.h"

#include <cstring>

namespace quorvel::tool {

std::string SignatureOf(const uint8_t* head, size_t size) {
  // clang-format off
  static const struct {
    const char* bytes;
    size_t length;
    const char* kind;
  } kSignatures[] = {
      {"RIFF", 4, "a WAV"},         {"RIFX", 4, "a WAV"},  {"RF64", 4, "a WAV"},
      {"riff\x2e\x91\xcf\x11", 8, "a W64"},
      {"FORM", 4, "an AIFF"},       {".snd", 4, "an AU"},  {"caff", 4, "a CAF"},
      {"fLaC", 4, "a FLAC"},        {"OggS", 4, "an Ogg"},
      {"ID3", 3, "an MP3"},         {"\xff\xfb", 2, "an MP3"}, {"\xff\xf3", 2, "an MP3"},
      {"\xff\xf2", 2, "an MP3"},
      {"NIST_1A", 7, "a SPHERE"},   {"Creative Vo", 11, "a VOC"},
  };
  // clang-format on
  for (const auto& signature : kSignatures) {
    // The length test comes first so that memcmp does not read past a short head: 3 bytes cannot
    // match RIFF.
    if (size >= signature.length && std::memcmp(head, signature.bytes, signature.length) == 0) {
      return signature.kind;
    }
  }
  return "";
}

}  // namespace quorvel::tool

/*
 * Makes text fit for a one-line terminal message by copying printable ASCII and whole valid UTF-8
 * sequences and escaping other bytes, with small helpers that word errno values and the path "-".
 */
#include "convert/tool_error.h"

#include <cstdio>
#include <cstring>

namespace quorvel::tool {

namespace {

// Bytes of the UTF-8 sequence that starts at text[at], or 0 when none does.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  unsigned least = 0;  // the smallest code point of that length
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  // Strips the length bits from the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
  // C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
  unsigned code = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values past the
  // Unicode range.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // The C1 controls (U+0080 to U+009F) are terminal commands too.
  return code <= 0x9F ? 0 : length;
}

}  // namespace

std::string PrintableText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[at++];
      continue;
    }
    // A refused sequence costs one byte and the scan resumes at the next, so C2 85 is escaped as
    // two separate bytes.
    if (const size_t length = byte >= 0x80 ? Utf8Length(text, at) : 0) {
      shown.append(text, at, length);
      at += length;
      continue;
    }
    if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte == '\r') {
      shown += "\\r";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
    ++at;
  }
  return shown;
}

std::string ErrnoText(int error) { return std::strerror(error); }

std::string DisplayName(const std::string& path, bool isOutput) {
  if (path != "-") return path;
  return isOutput ? "stdout" : "stdin";
}

}  // namespace quorvel::tool

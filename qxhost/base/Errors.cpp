/*
 * Walks text one UTF-8 sequence at a time, copying printable sequences unchanged and writing
 * control characters and malformed bytes as visible escapes. A bad byte is escaped alone, so the
 * scan resumes at the very next one.
 */
#include "base/Errors.h"

#include <cstdio>

namespace qxhost {

namespace {

// The length of the well-formed UTF-8 sequence at the text's start, 0 when there is none.
std::size_t Utf8Length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The text must not be empty, as its first byte is read unchecked.
  const unsigned char c = byte(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
  // 0xc0 and 0xc1 could only start overlong forms of ASCII, so they fall through to 0.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;  // no overlong forms
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first: a sequence cut off by the end gives 0 before byte(1) is read.
  if (s.size() < n || byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return n;
}

void AppendCode(std::string& out, const char* format, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, code);
  out += buf;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, bool inQuotes) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8Length(text.substr(i));
    if (n == 0) {
      AppendCode(out, "\\x%02x", c);
      i += 1;
    } else if (c < 0x20 || c == 0x7f) {
      AppendCode(out, "\\u%04x", c);
      i += 1;
    } else if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      AppendCode(out, "\\u%04x", static_cast<unsigned char>(text[i + 1]));  // C1: U+0080..U+009F
      i += 2;
    } else {
      if (inQuotes && (c == '"' || c == '\\')) out += '\\';
      out.append(text.substr(i, n));
      i += n;
    }
  }
}

std::string OneLine(std::string_view text) {
  std::string out;
  AppendEscaped(out, text, false);
  return out;
}

}  // namespace qxhost

#pragma once
// UTF-8 encoding of single code points, and text from outside made safe to show.

#include <cstddef>
#include <string>
#include <string_view>

namespace vtr {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends c as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
inline void AppendUtf8(std::string& out, char32_t c)
{
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no surrogates, nothing
// above U+10FFFF); 0 when there is none. i must be below s.size().
size_t Utf8SequenceLength(std::string_view s, size_t i);

// Bytes from a file made fit for a message: valid UTF-8 passes unchanged, except control
// characters (U+0000 to U+001F, U+007F to U+009F), which become \xNN per byte, as does every
// byte that is not part of a valid UTF-8 sequence; a backslash becomes \\, so the escapes
// cannot be mistaken for text.
std::string EscapedText(std::string_view bytes);

} // namespace vtr

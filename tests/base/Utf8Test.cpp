#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace vtr;

// Text from a file shown in a message: printable UTF-8 unchanged, everything a terminal would
// act on or could not show escaped byte by byte, and the escape character itself doubled.
TEST(EscapedText, LeavesPrintableUtf8AndEscapesTheRest)
{
  using namespace std::string_literals;
  const struct
  {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"TGMapPoint", "TGMapPoint"},
      {"", ""},
      {"Zürich ☃ 𝄞", "Zürich ☃ 𝄞"},
      {"a\x01"
       "b",
       "a\\x01b"},
      {"nul\0end"s, "nul\\x00end"},
      {"line\nbreak\ttab\r", "line\\x0Abreak\\x09tab\\x0D"},
      {"\x1B[2J", "\\x1B[2J"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x85 nbsp \xC2\xA0", "c1 \\xC2\\x85 nbsp \xC2\xA0"},
      {"latin1 caf\xE9!", "latin1 caf\\xE9!"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
      {"cut \xE2\x98", "cut \\xE2\\x98"},
      {"back\\slash \\x41", "back\\\\slash \\\\x41"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EscapedText(c.bytes), c.shown) << c.shown;
}

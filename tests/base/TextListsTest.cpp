/*
 * Tests the text-list helpers: comma text written and read back, the loose reading rules of
 * FromCommaText, line splitting and joining with CRLF, KeyValueList lookups and edits, and the
 * SameText name comparison. The comma-text table is checked in both directions, so each expected
 * text must also parse back to its list.
 */
#include "base/TextLists.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace vtr;

// An item is quoted when it holds a space, comma, quote or tab, with inner quotes doubled; bytes
// above ASCII such as "Zürich" stay bare. An empty item is quoted only when it is the whole list,
// since "" must differ from the empty list; between commas it stays bare.
TEST(CommaText, WritesQuotedWhereNeeded)
{
  const struct
  {
    TextLines lines;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"two words"}, "\"two words\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"a,b"}, "\"a,b\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{"", ""}, ","},
      {{"Zürich"}, "Zürich"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCommaText(c.lines), c.text);
    EXPECT_EQ(FromCommaText(c.text), c.lines) << c.text;
  }
}

// Leading and trailing blanks, quotes, commas, control bytes and multibyte UTF-8 must all survive
// a write and a read.
TEST(CommaText, RoundTripsAwkwardLines)
{
  const TextLines awkward[] = {
      {" leading", "trailing ", "  "},
      {"\"", "\"\"", ",", ",,"},
      {"line\x01one", "\x1f", "x\x7fy"},
      {"", "", ""},
      {"ÄÖÜ é", "日本"},
  };
  for (const auto& lines : awkward)
    EXPECT_EQ(FromCommaText(ToCommaText(lines)), lines);
}

// Unquoted blanks end an item like a comma and are trimmed, an unterminated quote runs to the end
// of the text, and text right after a closing quote starts a new item.
TEST(CommaText, ReadsLooseInput)
{
  EXPECT_EQ(FromCommaText("  a , b "), (TextLines{"a", "b"}));
  EXPECT_EQ(FromCommaText("\"unterminated, rest"), (TextLines{"unterminated, rest"}));
  EXPECT_EQ(FromCommaText("a b"), (TextLines{"a", "b"}));
  EXPECT_EQ(FromCommaText("\"a\"b"), (TextLines{"a", "b"}));
  EXPECT_EQ(FromCommaText("a,,b"), (TextLines{"a", "", "b"}));
  // Empty items around blanks, and a comma at the very end standing for one more.
  EXPECT_EQ(FromCommaText(", ,a, ,"), (TextLines{"", "", "a", "", ""}));
  EXPECT_EQ(FromCommaText(",,"), (TextLines{"", "", ""}));
  // A trailing comma followed only by a blank adds no item, whereas a bare trailing comma does.
  EXPECT_EQ(FromCommaText("a, "), (TextLines{"a"}));
  // Quoted items with and without doubled quotes, one after another and unterminated.
  EXPECT_EQ(FromCommaText("\"x\"\"y\",\"p\"\"q\",\"plain\",z"),
            (TextLines{"x\"y", "p\"q", "plain", "z"}));
  EXPECT_EQ(FromCommaText("\"a\"\"b"), (TextLines{"a\"b"}));
  // A NUL ends the text rather than stalling the reader.
  EXPECT_EQ(FromCommaText(std::string("a,b\0c,d", 7)), (TextLines{"a", "b"}));
}

// Each of CRLF, CR and LF ends a line and a final break adds no empty line, so JoinLines ends
// every line with CRLF for the two to round trip.
TEST(Lines, SplitAtEveryBreakWithoutAFinalEmptyLine)
{
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (TextLines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n"), (TextLines{"a"}));
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (TextLines{"a", ""}));
  EXPECT_EQ(SplitLines(""), TextLines{});
  EXPECT_EQ(JoinLines({"a", ""}), "a\r\n\r\n");
}

// Value returns the text after the first "=" of the first line whose name matches ignoring case,
// and "" for a missing name.
TEST(KeyValueList, LookupIgnoresCaseAndTakesTheFirst)
{
  KeyValueList kv;
  kv.SetText("VersionSave=5\r\nName=a=b\r\nnoequals\r\nname=second\r\n");
  EXPECT_EQ(kv.Value("versionsave"), "5");
  EXPECT_EQ(kv.Value("NAME"), "a=b");
  EXPECT_EQ(kv.Value("missing"), "");
  EXPECT_EQ(kv.IndexOfName(""), 2); // a line without "=" has the empty name
  EXPECT_EQ(KeyValueList::NameOf("x=1=2"), "x");
  EXPECT_EQ(KeyValueList::ValueOf("x=1=2"), "1=2");
}

// SetValue replaces the first matching line using the caller's spelling of the name, so "a"
// becomes "A=9", appends an unknown name, and deletes the line when the value is empty; an empty
// value for a missing name changes nothing.
TEST(KeyValueList, SettingReplacesAppendsOrDeletes)
{
  KeyValueList kv({"a=1", "b=2"});
  kv.SetValue("A", "9");
  kv.SetValue("c", "3");
  kv.SetValue("b", "");
  kv.SetValue("missing", "");
  EXPECT_EQ(kv.Lines(), (TextLines{"A=9", "c=3"}));
  EXPECT_EQ(kv.Text(), "A=9\r\nc=3\r\n");
}

// A node name (NUL-terminated) against a name looked up: equal ignoring ASCII case only, and
// never a prefix of the other.
TEST(SameText, IgnoresAsciiCaseOnlyAndWholeNamesOnly)
{
  struct Case
  {
    const char* a;
    std::string_view b;
    bool same;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"Hdg", "hdg", true},
      {"HDGARROW", "HdgArrow", true},
      {"", "", true},
      {"Hdg", "HdgArrow", false},
      {"HdgArrow", "Hdg", false},
      {"Hdg", "", false},
      {"", "Hdg", false},
      {"Lat", "Lon", false},
      {"a", "a\0"sv, false},
      {"\xC3\x84", "\xC3\xA4", false},
      {"[", "{", false}, // only A-Z fold
      {"@", "`", false},
  };
  // Each case is checked through both overloads, the NUL-terminated pointer and the string_view,
  // so the embedded NUL case tells them apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(SameText(c.a, c.b), c.same);
    EXPECT_EQ(SameText(std::string_view(c.a), c.b), c.same);
  }
}

// Comma text and the line lists of the legacy scenario formats: reading any text, and the
// lists read written and read again unchanged.
#include "FuzzSupport.h"

#include "base/TextLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view text = vtrfuzz::Input(data, size);

  const vtr::TextLines items = vtr::FromCommaText(text);
  const std::string written = vtr::ToCommaText(items);
  if (vtr::FromCommaText(written) != items)
    vtrfuzz::Fail("comma text written from a list does not read back as that list");

  const vtr::TextLines lines = vtr::SplitLines(text);
  if (vtr::SplitLines(vtr::JoinLines(lines)) != lines)
    vtrfuzz::Fail("lines joined do not split back into the same lines");

  vtr::KeyValueList list(lines);
  for (const std::string& line : lines) {
    const std::string name = vtr::KeyValueList::NameOf(line);
    if (list.IndexOfName(name) < 0) vtrfuzz::Fail("a line's name is not found");
    (void)list.Value(name);
  }
  return 0;
}

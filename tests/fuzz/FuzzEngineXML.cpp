// The engine's XML parser (TGXML_Document::SetAsString), which reads environment files, side
// documents, presenter texts and tiled image descriptions. Text that parses must write and parse
// again, to the same tree in the plain and in the dictionary form, and settle when written
// again and again.
#include "FuzzSupport.h"

#include "globe/GXML.h"

namespace {

std::string Written(vtr::TGXML_Document& doc, bool compressed)
{
  doc.SetCompressed(compressed);
  return doc.AsString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  vtr::TGXML_Document doc("Globe");
  try {
    doc.SetAsString(vtrfuzz::Input(data, size));
  } catch (const vtr::EGException&) {
    return 0;
  }
  // Both forms read back to the same tree.
  std::string readBack[2];
  for (const bool compressed : {false, true}) {
    vtr::TGXML_Document again("Globe");
    try {
      again.SetAsString(Written(doc, compressed));
    } catch (const vtr::EGException& e) {
      vtrfuzz::Fail(std::string("written text does not parse: ") + e.what());
    }
    readBack[compressed] = Written(again, false);
  }
  if (readBack[0] != readBack[1])
    vtrfuzz::Fail("the dictionary form reads back otherwise than the plain form");
  // An element whose only children are empty is written self-closing, and so read back empty
  // and dropped at the next writing: written again and again, the text settles within as many
  // rounds as the tree is deep.
  std::string text = readBack[0];
  for (int round = 0;; ++round) {
    vtr::TGXML_Document again("Globe");
    try {
      again.SetAsString(text);
    } catch (const vtr::EGException& e) {
      vtrfuzz::Fail(std::string("written text does not parse: ") + e.what());
    }
    std::string next = Written(again, false);
    if (next == text) break;
    if (round > 1100) vtrfuzz::Fail("written text never settles");
    text = std::move(next);
  }
  return 0;
}

// The engine's XML parser (TGXML_Document::SetAsString), which reads environment files, side
// documents, presenter texts and tiled image descriptions. Text that parses must write and parse
// again, to the same tree in the plain and in the dictionary form (names compared without regard
// to case, as the dictionary collects them and every lookup finds them), and settle when written
// again and again.
#include "FuzzSupport.h"

#include "globe/GXML.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Written(vtr::TGXML_Document& doc, bool compressed)
{
  doc.SetCompressed(compressed);
  return doc.AsString();
}

bool SameName(const std::string& a, const std::string& b)
{
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool SameTree(const vtr::TGXML_Element& a, const vtr::TGXML_Element& b)
{
  if (!SameName(a.ElementTag(), b.ElementTag()) || a.BodyText() != b.BodyText() ||
      a.AttributeCount() != b.AttributeCount() || a.ElementCount() != b.ElementCount())
    return false;
  for (int32_t i = 0; i < a.AttributeCount(); ++i)
    if (!SameName(a.AttributeName(i), b.AttributeName(i)) || a.Attribute(i) != b.Attribute(i))
      return false;
  for (int32_t i = 0; i < a.ElementCount(); ++i)
    if (!SameTree(*a.Element(i), *b.Element(i))) return false;
  return true;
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
  vtr::TGXML_Document readBack[2]{vtr::TGXML_Document("Globe"), vtr::TGXML_Document("Globe")};
  for (const bool compressed : {false, true}) {
    try {
      readBack[compressed].SetAsString(Written(doc, compressed));
    } catch (const vtr::EGException& e) {
      vtrfuzz::Fail(std::string("written text does not parse: ") + e.what());
    }
  }
  if (readBack[0].HasDocument() != readBack[1].HasDocument() ||
      (readBack[0].HasDocument() &&
       (!SameName(readBack[0].DocumentTag(), readBack[1].DocumentTag()) ||
        !SameTree(readBack[0].Document(), readBack[1].Document()))))
    vtrfuzz::Fail("the dictionary form reads back otherwise than the plain form");
  // An element whose only children are empty is written self-closing, and so read back empty
  // and dropped at the next writing: written again and again, the text settles within as many
  // rounds as the tree is deep.
  std::string text = Written(readBack[0], false);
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

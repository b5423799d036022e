// The engine's XML parser (TGXML_Document::SetAsString), which reads environment files, side
// documents, presenter texts and tiled image descriptions. Text that parses must write and parse
// again to the same tree, in the plain and in the dictionary form.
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
  for (const bool compressed : {false, true}) {
    const std::string text = Written(doc, compressed);
    vtr::TGXML_Document again("Globe");
    try {
      again.SetAsString(text);
    } catch (const vtr::EGException& e) {
      vtrfuzz::Fail(std::string("written text does not parse: ") + e.what());
    }
    if (Written(again, false) != Written(doc, false))
      vtrfuzz::Fail(compressed ? "the dictionary form does not read back the same"
                               : "written text does not read back the same");
  }
  return 0;
}

// Scenario files as the Open command reads them: a plain file of any format version (0 to 7)
// and any decoding (byte-order marks, UTF-8, Windows-1252), converted and checked unit by unit
// (PrepareScenarioLoad). A scenario that loads must save and load again to the same text, and
// the file's whole text must convert as its lines do (the same document or the same error).
#include "FuzzSupport.h"

#include "base/Convert.h"
#include "program/Version.h"
#include "scenario/ScenarioConvert.h"
#include "scenario/ScenarioDocument.h"
#include "scenario/ScenarioFile.h"
#include "xml/XmlDocument.h"

#include <QString>

namespace {

// What converting gives: the document's text, or the error.
std::string Converted(const std::string& text, bool whole)
{
  vtr::XmlDocument doc;
  try {
    vtr::TextLines lines = vtr::SplitLines(text);
    const std::string version = vtr::GetVersion().toStdString();
    const vtr::ScenarioConversion r = whole ? vtr::ConvertScenarioText(text, doc, version)
                                            : vtr::ConvertScenarioLines(lines, doc, version);
    return r.resultText + "\n" + doc.SaveToText();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text = vtr::DecodeScenarioText(vtrfuzz::Input(data, size));
  if (text.find('\0') == std::string::npos && Converted(text, true) != Converted(text, false))
    vtrfuzz::Fail("the whole text converts otherwise than its lines");

  static const std::string path = vtrfuzz::ScratchPath("fuzz.vtrsc");
  vtrfuzz::WriteScratch(path, vtrfuzz::Input(data, size));
  vtr::TScenarioLoad load;
  try {
    load = vtr::PrepareScenarioLoad(QString::fromStdString(path));
  } catch (const vtr::EScenarioFileError&) {
    return 0;
  } catch (const vtr::EScenarioTooNew&) {
    return 0;
  } catch (const vtr::EConvertError&) {
    return 0;
  } catch (const vtr::EXmlError&) {
    return 0;
  }

  // Saved as the program saves it, then opened again.
  const std::string saved = load.doc->SaveToText();
  vtr::TextLines lines = vtr::SplitLines(vtr::DecodeScenarioText(saved));
  vtr::XmlDocument again;
  again.SetReadable(true);
  try {
    const vtr::ScenarioConversion r =
        vtr::ConvertScenarioLines(lines, again, vtr::GetVersion().toStdString());
    if (r.versionIn != vtr::kScenarioVersion)
      vtrfuzz::Fail("a saved scenario reads as version " + std::to_string(r.versionIn));
  } catch (const std::exception& e) {
    vtrfuzz::Fail(std::string("a saved scenario does not load again: ") + e.what());
  }
  if (again.SaveToText() != saved) vtrfuzz::Fail("a saved scenario changes when loaded again");
  return 0;
}

// The archive's member reading: the member list and every member read into memory, then the
// scenario member as the Open command takes it from a ".vtrscz" archive (ReadScenarioLines).
#include "FuzzSupport.h"

#include "archive/ZipArchive.h"
#include "scenario/ScenarioFile.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::string path = vtrfuzz::ScratchPath("fuzz.vtrscz");
  vtrfuzz::WriteScratch(path, vtrfuzz::Input(data, size));
  vtr::ZipArchive zip;
  zip.SetArchiveName(path);
  try {
    for (const std::string& name : zip.MemberNames()) {
      const std::string bytes = zip.ReadMember(name);
      if (bytes.size() > vtr::ZipArchive::kMaxMemberSize)
        vtrfuzz::Fail("a member larger than the limit was read");
    }
  } catch (const vtr::EArchiveError&) {
  }
  try {
    vtr::ReadScenarioLines(QString::fromStdString(path));
  } catch (const vtr::EScenarioFileError&) {
  }
  return 0;
}

// The settings file: the seven global settings and the recent scenarios read from it, then the
// settings written back into it (lines the program does not own kept byte for byte) and read
// again to the same values.
#include "FuzzSupport.h"

#include "program/IniFile.h"
#include "program/RecentFiles.h"
#include "program/Settings.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const QString path = QString::fromStdString(vtrfuzz::ScratchPath("Vantrel.ini"));
  vtrfuzz::WriteScratch(path.toStdString(), vtrfuzz::Input(data, size));
  vtr::GlobalSettings settings;
  settings.LoadOptGlobal(path);
  vtr::RecentFiles recent;
  recent.Load(path);

  settings.SaveOptGlobal(path);
  vtr::GlobalSettings again;
  again.LoadOptGlobal(path);
  if (again.OptGlobHdgArrowEn != settings.OptGlobHdgArrowEn ||
      again.OptGlobHdgArrowClr != settings.OptGlobHdgArrowClr ||
      again.OptGlobHdgArrowLen != settings.OptGlobHdgArrowLen ||
      again.OptGlobUDBActiveClr != settings.OptGlobUDBActiveClr ||
      again.OptGlobUDBInactiveClr != settings.OptGlobUDBInactiveClr ||
      again.OptGlobMSUnits != settings.OptGlobMSUnits ||
      again.OptGlobAutoUpdEn != settings.OptGlobAutoUpdEn)
    vtrfuzz::Fail("the settings written do not read back the same");
  return 0;
}

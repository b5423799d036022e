// Values written to the settings file read back as they were written, whatever blanks and
// quotes they carry.
#include "program/IniFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(IniFile, ValuesReadBackAsWritten)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("Vantrel.ini");
  const QString values[] = {"plain", " x ", "tail ", "'q'", "\"q\"", "\"", "'a\"", "", "a=b"};
  {
    vtr::IniFile ini(path);
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
      ini.WriteString("RECENT", QStringLiteral("File%1").arg(i + 1), values[i]);
    ini.UpdateFile();
  }
  const vtr::IniFile ini(path);
  for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
    EXPECT_EQ(ini.ReadString("RECENT", QStringLiteral("File%1").arg(i + 1), "missing"), values[i])
        << values[i].toStdString();
}

} // namespace

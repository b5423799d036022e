#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <locale>

namespace vtrtest {

QByteArray ReadFile(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& data)
{
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}

namespace {

bool TrySet(const char* name)
{
  if (!std::setlocale(LC_ALL, name)) return false;
  const std::lconv* lc = std::localeconv();
  return lc && lc->decimal_point && std::string(lc->decimal_point) == ",";
}

} // namespace

CommaDecimalLocale::CommaDecimalLocale()
{
  oldC_ = std::setlocale(LC_ALL, nullptr);
  if (const char* locpath = std::getenv("LOCPATH")) oldLocPath_ = locpath;
  std::string chosen;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
    if (TrySet(name)) {
      active_ = true;
      chosen = name;
      break;
    }
  if (!active_) {
    // Generate one into a private folder; glibc finds it through LOCPATH. Test processes run
    // in parallel: each generates into a folder of its own and renames it into place, so none
    // reads a half-written locale.
    const QString dir = QDir::tempPath() + "/vtr-locales";
    const QString target = dir + "/de_DE.UTF-8";
    QDir().mkpath(dir);
    setenv("LOCPATH", dir.toLocal8Bit().constData(), 1);
    chosen = "de_DE.UTF-8";
    active_ = QFileInfo::exists(target + "/LC_NUMERIC") && TrySet(chosen.c_str());
    const QString localedef = QStandardPaths::findExecutable("localedef");
    if (!active_ && localedef.isEmpty()) why_ = "localedef not found";
    if (!active_ && !localedef.isEmpty()) {
      QTemporaryDir scratch(dir + "/making-XXXXXX");
      QProcess p;
      p.start(localedef, {"-i", "de_DE", "-f", "UTF-8", scratch.path() + "/de_DE.UTF-8"});
      p.waitForFinished(120000);
      // Another process may have put its copy in place first; either is as good.
      QDir().rename(scratch.path() + "/de_DE.UTF-8", target);
      active_ = TrySet(chosen.c_str());
      if (!active_)
        why_ = "localedef made no de_DE.UTF-8: " + p.readAllStandardError().toStdString();
    }
    if (!active_)
      why_ =
          "no locale with a decimal comma (./scripts/setup installs the locales package): " + why_;
  }
  if (active_) {
    try {
      // Setting the global C++ locale by name also sets the C one.
      std::locale::global(std::locale(chosen.c_str()));
    } catch (const std::exception&) {
      // The C locale alone is enough for the C library's conversions.
    }
  }
}

CommaDecimalLocale::~CommaDecimalLocale()
{
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, oldC_.c_str());
  if (oldLocPath_)
    setenv("LOCPATH", oldLocPath_->c_str(), 1);
  else
    unsetenv("LOCPATH");
}

} // namespace vtrtest

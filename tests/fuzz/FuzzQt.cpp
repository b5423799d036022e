#include "FuzzSupport.h"

#include <QApplication>

#include <cstdlib>

namespace vtrfuzz {

void EnsureQtApplication()
{
  if (QCoreApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "vtrfuzz";
  static char* argv[] = {name, nullptr};
  // Lives as long as the process: the readers' widgets, fonts and pictures need it.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

} // namespace vtrfuzz

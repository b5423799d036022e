#pragma once
// Helpers shared by the test executables.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>
#include <string>

// Failure messages show Qt strings as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
  *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
  *os << '{';
  for (qsizetype i = 0; i < l.size(); ++i) {
    if (i) *os << ", ";
    PrintTo(l[i], os);
  }
  *os << '}';
}

namespace vtrtest {

// Reads a whole file; empty when it cannot be read.
QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& data);

// Switches the C and C++ locales of the process to one whose decimal separator is ","
// (de_DE.UTF-8, generated into a private folder when the system lacks it) and restores them
// when it goes out of scope. Active() is false when no such locale could be had; Why() then
// says why. With the locales package (./scripts/setup) it can always be had, so tests assert
// it rather than pass without it.
class CommaDecimalLocale
{
public:
  CommaDecimalLocale();
  ~CommaDecimalLocale();
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  bool Active() const { return active_; }
  const std::string& Why() const { return why_; }

private:
  bool active_ = false;
  std::string why_;
  std::string oldC_;
  std::optional<std::string> oldLocPath_;
};

} // namespace vtrtest

#include "app/Logs.h"

#include "base/DateTime.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <utility>

namespace vtr {

namespace {

// First character of a locale format that is not a pattern letter.
QChar SeparatorIn(const QString& format, QChar fallback)
{
  for (QChar c : format)
    if (!c.isLetter() && !c.isSpace() && c != u'\'') return c;
  return fallback;
}

QChar DateSeparator()
{
  static const QChar sep = SeparatorIn(QLocale::system().dateFormat(QLocale::ShortFormat), u'/');
  return sep;
}

QChar TimeSeparator()
{
  static const QChar sep = SeparatorIn(QLocale::system().timeFormat(QLocale::ShortFormat), u':');
  return sep;
}

QString Two(int v)
{
  return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0'));
}

} // namespace

void TextLog::Load()
{
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QString text = QString::fromLocal8Bit(f.readAll());
  lines_ = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
  // Its line ends may be others than ours: the first write writes it whole.
  writtenSize_ = -1;
  added_ = 0;
}

void TextLog::Add(const QString& line)
{
  if (order_ == Order::NewestFirst) {
    lines_.prepend(line);
  } else {
    lines_.append(line);
  }
  ++added_;
  if (held_ > 0) return;
  if (!WriteAdded()) Save();
}

void TextLog::Release()
{
  if (held_ == 0 || --held_ > 0 || added_ == 0) return;
  if (!WriteAdded()) Save();
}

TextLogHold::~TextLogHold()
{
  try {
    End();
  } catch (const std::exception&) {
    // The error that ended the scope is the one to report; the lines reach the file with the
    // next write.
  }
}

void TextLogHold::End()
{
  TextLog* log = std::exchange(log_, nullptr);
  if (log) log->Release();
}

bool TextLog::WriteAdded()
{
  if (writtenSize_ < 0 || added_ <= 0 || added_ > lines_.size()) return false;
  const qsizetype first = order_ == Order::NewestFirst ? 0 : lines_.size() - added_;
  QByteArray data;
  for (qsizetype i = first; i < first + added_; ++i)
    data += lines_[i].toLocal8Bit() + "\r\n";
  QFile f(path_);
  if (order_ == Order::NewestFirst) {
    // The file is written whole either way, so a foreign write to it needs no check here.
    data += written_;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() ||
        !f.flush()) {
      writtenSize_ = -1;
      return false;
    }
    written_ = std::move(data);
    writtenSize_ = written_.size();
  } else {
    if (f.size() != writtenSize_ || !f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    if (f.write(data) != data.size() || !f.flush()) {
      // What reached the file is unknown now; the next write writes it whole.
      writtenSize_ = -1;
      return false;
    }
    writtenSize_ += data.size();
  }
  added_ = 0;
  return true;
}

void TextLog::Append(const QStringList& lines)
{
  for (const QString& l : lines)
    order_ == Order::NewestFirst ? lines_.prepend(l) : lines_.append(l);
  // The file lacks these lines now: the next write writes it whole.
  writtenSize_ = -1;
}

void TextLog::Save()
{
  writtenSize_ = -1;
  QByteArray data;
  for (const QString& l : lines_)
    data += l.toLocal8Bit() + "\r\n";
  QFile f(path_);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EFCreateError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(path_, f.errorString()).toStdString());
  if (f.write(data) != data.size() || !f.flush())
    throw EFCreateError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(path_, f.errorString()).toStdString());
  writtenSize_ = data.size();
  added_ = 0;
  if (order_ == Order::NewestFirst) written_ = std::move(data);
}

namespace {

// A stamp begins every debug and event line, so it is written digit by digit (building it with
// QString::arg took a tenth of opening a scenario of many units). Fields out of the usual
// ranges go through arg, whose padding rules they keep.
class StampText
{
public:
  // v in exactly width digits, zero-padded; a value that does not fit spoils the stamp.
  StampText& Number(int v, int width)
  {
    int limit = 1;
    for (int i = 0; i < width; ++i)
      limit *= 10;
    if (v < 0 || v >= limit) {
      FFits = false;
      return *this;
    }
    for (int i = width - 1; i >= 0; --i, v /= 10)
      FText[FLength + i] = static_cast<char16_t>(u'0' + v % 10);
    FLength += width;
    return *this;
  }
  StampText& Char(QChar c)
  {
    FText[FLength++] = c.unicode();
    return *this;
  }
  bool Fits() const { return FFits; }
  QString Text() const { return QString(reinterpret_cast<const QChar*>(FText), FLength); }

private:
  char16_t FText[32] = {}; // a stamp holds 22 at most
  int FLength = 0;
  bool FFits = true;
};

QString DebugStampByArg(const DateTimeFields& f, QChar t)
{
  return QStringLiteral("%1%2%3 %4%5%6%5%7.%8 ")
      .arg(f.year, 4, 10, QChar(u'0'))
      .arg(Two(f.month), Two(f.day), Two(f.hour))
      .arg(t)
      .arg(Two(f.minute), Two(f.second))
      .arg(f.millisecond, 3, 10, QChar(u'0'));
}

QString EventStampByArg(const DateTimeFields& f, QChar d, QChar t)
{
  return QStringLiteral("%1%2%3%2%4 %5%6%7%6%8")
      .arg(f.year, 4, 10, QChar(u'0'))
      .arg(d)
      .arg(Two(f.month), Two(f.day), Two(f.hour))
      .arg(t)
      .arg(Two(f.minute), Two(f.second));
}

} // namespace

QString DebugStamp(double when)
{
  const DateTimeFields f = DecodeDateTime(when);
  const QChar t = TimeSeparator();
  StampText s;
  s.Number(f.year, 4).Number(f.month, 2).Number(f.day, 2).Char(u' ').Number(f.hour, 2);
  s.Char(t).Number(f.minute, 2).Char(t).Number(f.second, 2).Char(u'.');
  s.Number(f.millisecond, 3).Char(u' ');
  return s.Fits() ? s.Text() : DebugStampByArg(f, t);
}

QString EventStamp(double when)
{
  const DateTimeFields f = DecodeDateTime(when);
  const QChar d = DateSeparator();
  const QChar t = TimeSeparator();
  StampText s;
  s.Number(f.year, 4).Char(d).Number(f.month, 2).Char(d).Number(f.day, 2).Char(u' ');
  s.Number(f.hour, 2).Char(t).Number(f.minute, 2).Char(t).Number(f.second, 2);
  return s.Fits() ? s.Text() : EventStampByArg(f, d, t);
}

QString DebugStamp()
{
  return DebugStamp(NowLocal());
}
QString EventStamp()
{
  return EventStamp(NowLocal());
}

} // namespace vtr

#include "program/IniFile.h"

#include "base/Convert.h"

#include <QFile>
#include <QSaveFile>

namespace vtr {

namespace {

bool IsSectionLine(const QString& line)
{
  return line.trimmed().startsWith(u'[');
}

QString SectionName(const QString& line)
{
  QString t = line.trimmed();
  const qsizetype close = t.indexOf(u']');
  return t.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

QString KeyOf(const QString& line)
{
  const qsizetype eq = line.indexOf(u'=');
  return eq < 0 ? QString() : line.left(eq).trimmed();
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path))
{
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return;
  exists_ = true;
  // Each line keeps its bytes and its own line end, so that a file in another code page or
  // with other line ends comes back unchanged where the program writes nothing.
  const QByteArray data = f.readAll();
  qsizetype start = 0;
  while (start < data.size()) {
    qsizetype end = start;
    while (end < data.size() && data[end] != '\r' && data[end] != '\n')
      ++end;
    qsizetype next = end;
    if (next < data.size() && data[next] == '\r') ++next;
    if (next < data.size() && data[next] == '\n' && (next == end || data[end] == '\r')) ++next;
    raw_.append(data.mid(start, end - start));
    eol_.append(data.mid(end, next - end));
    lines_.append(QString::fromUtf8(raw_.last()));
    start = next;
  }
}

void IniFile::SetLine(int index, const QString& text)
{
  lines_[index] = text;
  raw_[index] = text.toUtf8();
  eol_[index] = "\r\n";
}

void IniFile::InsertLine(int index, const QString& text)
{
  // The line before gets an end when it was the file's last line without one.
  if (index > 0 && index == lines_.size() && eol_[index - 1].isEmpty()) eol_[index - 1] = "\r\n";
  lines_.insert(index, text);
  raw_.insert(index, text.toUtf8());
  eol_.insert(index, "\r\n");
}

int IniFile::SectionLine(const QString& section) const
{
  for (int i = 0; i < lines_.size(); ++i)
    if (IsSectionLine(lines_[i]) &&
        SectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

int IniFile::KeyLine(int sectionLine, const QString& key) const
{
  for (int i = sectionLine + 1; i < lines_.size() && !IsSectionLine(lines_[i]); ++i) {
    const QString& line = lines_[i];
    if (line.trimmed().startsWith(u';')) continue;
    if (line.contains(u'=') && KeyOf(line).compare(key, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

int IniFile::SectionEnd(int sectionLine) const
{
  int end = sectionLine + 1;
  for (int i = sectionLine + 1; i < lines_.size() && !IsSectionLine(lines_[i]); ++i)
    if (!lines_[i].trimmed().isEmpty()) end = i + 1;
  return end;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
  const int s = SectionLine(section);
  return s >= 0 && KeyLine(s, key) >= 0;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
  const int s = SectionLine(section);
  const int k = s < 0 ? -1 : KeyLine(s, key);
  if (k < 0) return def;
  const QString& line = lines_[k];
  QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
  if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                            (value.startsWith(u'\'') && value.endsWith(u'\''))))
    value = value.mid(1, value.size() - 2);
  return value;
}

int32_t IniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const
{
  return StrToIntDef(ReadString(section, key, QString()).toStdString(), def);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
  // Reading trims blanks and strips one pair of quotes: a value it would change so (a file
  // name ending in a blank) is written in quotes, which reading strips again.
  const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                      value.back() == value.front();
  const bool padded = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
  const QString line = key + u'=' + (quoted || padded ? u'"' + value + u'"' : value);
  int s = SectionLine(section);
  if (s < 0) {
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
      InsertLine(static_cast<int>(lines_.size()), QString());
    InsertLine(static_cast<int>(lines_.size()), u'[' + section + u']');
    InsertLine(static_cast<int>(lines_.size()), line);
    return;
  }
  const int k = KeyLine(s, key);
  if (k < 0)
    InsertLine(SectionEnd(s), line);
  else if (lines_[k] != line)
    SetLine(k, line);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int32_t value)
{
  WriteString(section, key, QString::number(value));
}

void IniFile::UpdateFile() const
{
  QSaveFile f(path_);
  QByteArray data;
  for (qsizetype i = 0; i < raw_.size(); ++i)
    data += raw_[i] + eol_[i];
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
    throw std::runtime_error(("Unable to write to " + path_).toStdString());
}

} // namespace vtr

#pragma once
// The plain-text logs of the program folder. Each lives whole in memory and the file holds it
// whole after each addition, in the system's 8-bit code page with CR LF line ends. When the file
// is as last written, a log kept oldest first gets its new lines appended, and one kept newest
// first is written as the new lines before the bytes last written: the same bytes as writing it
// whole, without encoding a long log again for every line.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace vtr {

// "Cannot create file "<path>". <reason>"
class EFCreateError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class TextLog
{
public:
  enum class Order { NewestFirst, OldestFirst };

  TextLog(QString path, Order order) : path_(std::move(path)), order_(order) {}

  const QString& Path() const { return path_; }
  const QStringList& Lines() const { return lines_; }

  // Reads the file when it exists; a missing file leaves the log empty.
  void Load();
  // Adds one entry and writes the file. A write failure raises EFCreateError; the entry stays
  // in memory and reaches the file with the next successful write.
  void Add(const QString& line);
  // Adds entries without writing; Save writes them.
  void Append(const QStringList& lines);
  void Save();

  // While held, additions stay in memory and the file is written once, when the last hold
  // ends (the same bytes): thousands of lines in a row, as a scenario's load writes, would
  // otherwise rewrite a log kept newest first for every line.
  void Hold() { ++held_; }
  // Ends a hold; the last one writes what was added meanwhile (raising as Add does).
  void Release();

private:
  // Writes the lines added since the last write: appended to an oldest-first log's file when
  // it is as last written, before the bytes last written for a newest-first one (which is
  // written whole either way). False when that cannot be done; Save then writes it whole.
  bool WriteAdded();

  QString path_;
  Order order_;
  QStringList lines_;
  qint64 writtenSize_ = -1; // the file's size after our last write; -1: unknown
  QByteArray written_;      // a newest-first log's bytes as last written
  qsizetype added_ = 0;     // lines added since the last write
  int held_ = 0;
};

// Holds a log for its lifetime. End() releases it and raises a write failure; a hold ended by
// leaving the scope (an error on its way) writes what it can and raises nothing.
class TextLogHold
{
public:
  explicit TextLogHold(TextLog& log) : log_(&log) { log.Hold(); }
  ~TextLogHold();
  TextLogHold(const TextLogHold&) = delete;
  TextLogHold& operator=(const TextLogHold&) = delete;
  void End();

private:
  TextLog* log_;
};

// Local time stamps with the locale's date and time separators in place of "/" and ":".
// "yyyymmdd hh:nn:ss.zzz " (debug log) and "yyyy/mm/dd hh:nn:ss" (event and notes logs).
QString DebugStamp();
QString EventStamp();
// The same patterns for a given date-time (days since 1899-12-30).
QString DebugStamp(double when);
QString EventStamp(double when);

} // namespace vtr

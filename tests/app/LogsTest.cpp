// The logs on disk: whatever way a line reaches the file, the file is the log written whole.
#include "TestSupport.h"

#include "app/Logs.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace vtr;

namespace {

QByteArray Whole(const QStringList& lines)
{
  QByteArray data;
  for (const QString& l : lines)
    data += l.toLocal8Bit() + "\r\n";
  return data;
}

TEST(TextLog, TheFileIsAlwaysTheLogWrittenWhole)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("LogEvent.txt");
  struct Case
  {
    const char* name;
    QByteArray before; // the file at load; empty: none
    TextLog::Order order;
  };
  const Case cases[] = {
      {"oldest first, new file", {}, TextLog::Order::OldestFirst},
      {"oldest first, LF ends and no last end", "one\ntwo", TextLog::Order::OldestFirst},
      {"oldest first, CR LF ends", "one\r\ntwo\r\n", TextLog::Order::OldestFirst},
      {"newest first", "two\r\none\r\n", TextLog::Order::NewestFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path);
    if (!c.before.isEmpty()) vtrtest::WriteFile(path, c.before);
    TextLog log(path, c.order);
    log.Load();
    for (int i = 0; i < 50; ++i) {
      log.Add(QStringLiteral("entry %1 \u00e9").arg(i));
      ASSERT_EQ(vtrtest::ReadFile(path), Whole(log.Lines())) << i;
    }
  }
}

// The file is as the log last wrote it no longer: the next addition writes it whole, in either
// order.
TEST(TextLog, AfterAFailedOrForeignWriteTheNextAdditionWritesItWhole)
{
  QTemporaryDir dir;
  for (const TextLog::Order order : {TextLog::Order::OldestFirst, TextLog::Order::NewestFirst}) {
    SCOPED_TRACE(static_cast<int>(order));
    const QString path = dir.filePath(QStringLiteral("Log%1.txt").arg(static_cast<int>(order)));
    TextLog log(path, order);
    log.Add("first");

    // The file cannot be written: the entry waits in memory.
    QFile::remove(path);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
    EXPECT_THROW(log.Add("kept"), EFCreateError);
    ASSERT_TRUE(QDir(dir.path()).rmdir(QFileInfo(path).fileName()));
    log.Add("third");
    EXPECT_EQ(vtrtest::ReadFile(path), Whole(log.Lines()));

    // Someone else wrote to it: not added to, written whole.
    vtrtest::WriteFile(path, "foreign\r\n");
    log.Add("fourth");
    EXPECT_EQ(vtrtest::ReadFile(path), Whole(log.Lines()));

    // Lines put in without a write: the next addition brings them to the file too.
    log.Append({"fifth", "sixth"});
    log.Add("seventh");
    EXPECT_EQ(vtrtest::ReadFile(path), Whole(log.Lines()));
    QStringList expected = {"first", "kept", "third", "fourth", "fifth", "sixth", "seventh"};
    if (order == TextLog::Order::NewestFirst) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(log.Lines(), expected);
  }
}

// A held log writes nothing until its last hold ends, then the same bytes as writing every
// line would have; a hold ended by an error still writes.
TEST(TextLog, AHeldLogIsWrittenOnceWhenTheLastHoldEnds)
{
  QTemporaryDir dir;
  for (const TextLog::Order order : {TextLog::Order::NewestFirst, TextLog::Order::OldestFirst}) {
    const QString path =
        dir.filePath(QStringLiteral("DebugLog%1.txt").arg(static_cast<int>(order)));
    TextLog log(path, order);
    log.Add("before");
    {
      TextLogHold outer(log);
      TextLogHold inner(log);
      for (int i = 0; i < 20; ++i)
        log.Add(QStringLiteral("held %1").arg(i));
      inner.End();
      EXPECT_EQ(vtrtest::ReadFile(path), Whole({"before"}));
      outer.End();
      EXPECT_EQ(vtrtest::ReadFile(path), Whole(log.Lines()));
    }
    try {
      TextLogHold hold(log);
      log.Add("last");
      throw std::runtime_error("the load failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(vtrtest::ReadFile(path), Whole(log.Lines()));
    EXPECT_EQ(log.Lines().size(), 22);
  }
}

} // namespace

#include "base/TextLists.h"

#include <algorithm>

namespace vtr {

namespace {

bool IsControlOrBlank(unsigned char c)
{
  return c >= 0x01 && c <= 0x20;
}

bool NeedsQuotes(std::string_view line)
{
  return std::any_of(line.begin(), line.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '"' || c == ',' || IsControlOrBlank(c);
  });
}

char Lower(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string ToCommaText(const TextLines& lines)
{
  CommaTextWriter writer;
  for (const auto& line : lines)
    writer.Add(line);
  return writer.Text();
}

TextLines FromCommaText(std::string_view text)
{
  TextLines items;
  CommaTextReader reader(text);
  for (std::string_view item; reader.Next(item);)
    items.emplace_back(item);
  return items;
}

CommaTextReader::CommaTextReader(std::string_view text) : text_(text.substr(0, text.find('\0')))
{
  SkipBlanks();
}

void CommaTextReader::SkipBlanks()
{
  while (pos_ < text_.size() && IsControlOrBlank(static_cast<unsigned char>(text_[pos_])))
    ++pos_;
}

bool CommaTextReader::Next(std::string_view& item)
{
  item = {};
  if (trailingEmpty_) {
    trailingEmpty_ = false;
    return true;
  }
  const size_t n = text_.size();
  if (pos_ >= n) return false;
  if (text_[pos_] == ',') {
    // An empty item, the most common kind in long records: nothing to take or skip.
    if (++pos_ == n) trailingEmpty_ = true;
    SkipBlanks();
    return true;
  }
  if (text_[pos_] == '"') {
    ++pos_;
    const size_t quote = text_.find('"', pos_);
    if (quote == std::string_view::npos) {
      item = text_.substr(pos_); // a missing closing quote takes the rest
      pos_ = n;
    } else if (quote + 1 == n || text_[quote + 1] != '"') {
      item = text_.substr(pos_, quote - pos_); // no doubled quote: the text itself
      pos_ = quote + 1;
    } else {
      unquoted_.clear();
      while (pos_ < n) {
        const size_t q = text_.find('"', pos_);
        unquoted_.append(text_.substr(pos_, q == std::string_view::npos ? n - pos_ : q - pos_));
        if (q == std::string_view::npos) {
          pos_ = n;
          break;
        }
        if (q + 1 < n && text_[q + 1] == '"') {
          unquoted_ += '"';
          pos_ = q + 2;
          continue;
        }
        pos_ = q + 1;
        break;
      }
      item = unquoted_;
    }
  } else {
    const size_t start = pos_;
    while (pos_ < n && text_[pos_] != ',' && static_cast<unsigned char>(text_[pos_]) > 0x20)
      ++pos_;
    item = text_.substr(start, pos_ - start);
  }
  SkipBlanks();
  if (pos_ < n && text_[pos_] == ',') {
    if (pos_ == n - 1) trailingEmpty_ = true;
    ++pos_;
    SkipBlanks();
  }
  return true;
}

void CommaTextWriter::Add(std::string_view item)
{
  if (count_++ > 0) out_ += ',';
  if (item.empty()) return;
  if (!NeedsQuotes(item)) {
    out_ += item;
    return;
  }
  out_ += '"';
  for (char c : item) {
    if (c == '"') out_ += '"';
    out_ += c;
  }
  out_ += '"';
}

std::string CommaTextWriter::Text() const
{
  // One empty item would otherwise write nothing, which reads back as no item at all.
  if (count_ == 1 && out_.empty()) return "\"\"";
  return out_;
}

std::string_view NameOfItem(std::string_view line)
{
  const size_t eq = line.find('=');
  return eq == line.npos ? std::string_view() : line.substr(0, eq);
}

std::string_view ValueOfItem(std::string_view line)
{
  const size_t eq = line.find('=');
  return eq == line.npos ? std::string_view() : line.substr(eq + 1);
}

TextLines SplitLines(std::string_view text)
{
  TextLines lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLines(const TextLines& lines)
{
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

bool SameText(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

bool SameText(const char* a, std::string_view b)
{
  for (const char c : b)
    if (*a == '\0' || Lower(*a++) != Lower(c)) return false;
  return *a == '\0';
}

std::string LowerCase(std::string_view s)
{
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

std::string KeyValueList::NameOf(std::string_view line)
{
  return std::string(NameOfItem(line));
}

std::string KeyValueList::ValueOf(std::string_view line)
{
  return std::string(ValueOfItem(line));
}

int IndexOfName(const TextLines& lines, std::string_view name)
{
  for (size_t i = 0; i < lines.size(); ++i)
    if (SameText(NameOfItem(lines[i]), name)) return static_cast<int>(i);
  return -1;
}

int KeyValueList::IndexOfName(std::string_view name) const
{
  return vtr::IndexOfName(lines_, name);
}

std::string KeyValueList::Value(std::string_view name) const
{
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueOf(lines_[static_cast<size_t>(i)]);
}

void KeyValueList::SetValue(std::string_view name, std::string_view value)
{
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) lines_.erase(lines_.begin() + i);
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i >= 0)
    lines_[static_cast<size_t>(i)] = std::move(line);
  else
    lines_.push_back(std::move(line));
}

} // namespace vtr

#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vtrfuzz {

namespace {

// The folder is made on first use and removed at exit.
struct ScratchFolder
{
  std::filesystem::path path;
  ScratchFolder()
  {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "vtr-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) Fail("cannot make a scratch folder in " + base.string());
    path = pattern;
  }
  ~ScratchFolder()
  {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

ScratchFolder& Scratch()
{
  static ScratchFolder folder;
  return folder;
}

// Length of the well-formed UTF-8 sequence at s[i]; 0 when there is none.
size_t Utf8Length(std::string_view s, size_t i)
{
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}

} // namespace

std::string ScratchPath(const std::string& name)
{
  return (Scratch().path / name).string();
}

void WriteScratch(const std::string& path, std::string_view bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("cannot write the scratch file " + path);
}

void RemoveScratch(const std::string& path)
{
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

std::vector<std::string_view> SplitInput(std::string_view input, std::string_view separator,
                                         size_t parts)
{
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    out.push_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  out.push_back(input);
  return out;
}

void Fail(const std::string& what)
{
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void RequirePrintable(std::string_view text, const std::string& what)
{
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (n == 0 || (c < 0x20 && c != '\t') || c == 0x7F || c1)
      Fail(what + ": byte " + std::to_string(i) + " of the text is not printable UTF-8");
    i += n;
  }
}

} // namespace vtrfuzz

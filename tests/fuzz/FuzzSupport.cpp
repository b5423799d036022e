/*
 * Helpers shared by the fuzz targets: a per-process scratch folder for files that readers open by
 * path, a splitter for inputs carrying several parts, and Fail and RequirePrintable, which report
 * a finding on stderr and abort. The scratch folder is made by the first ScratchPath call and
 * removed by its static destructor at normal exit.
 */
#include "FuzzSupport.h"

#include "base/Utf8.h"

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
  // Prefers /dev/shm and falls back to the temp folder when it is not a directory; mkdtemp
  // replaces XXXXXX in place, which is why pattern is a writable string.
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
  // Checked after close, so a failure to flush the bytes is reported too.
  if (!out) Fail("cannot write the scratch file " + path);
}

void RemoveScratch(const std::string& path)
{
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Splits at most parts minus one times and leaves the rest, separators included, as the last part;
// with parts 2 and no separator the input comes back whole as a single part, which is how the
// targets tell whether a second part was given.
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
    const size_t n = vtr::Utf8SequenceLength(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are two-byte sequences starting with 0xC2 whose second byte is below 0xA0.
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    // A sequence length of zero marks bytes that are not valid UTF-8; tab is the only control byte
    // allowed.
    if (n == 0 || (c < 0x20 && c != '\t') || c == 0x7F || c1)
      Fail(what + ": byte " + std::to_string(i) + " of the text is not printable UTF-8");
    i += n;
  }
}

} // namespace vtrfuzz

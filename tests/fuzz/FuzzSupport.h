#pragma once
// Helpers of the fuzz targets: a private scratch folder for readers that take a file name, the
// split of one input into several files, a Qt application for the readers that need one, and
// the checks that turn a wrong outcome into a finding (an abort that libFuzzer reports).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtrfuzz {

// The input as bytes.
inline std::string_view Input(const uint8_t* data, size_t size)
{
  return {reinterpret_cast<const char*>(data), size};
}

// A file name in the process's own scratch folder (in memory when /dev/shm is there), removed
// with its folder when the process ends normally.
std::string ScratchPath(const std::string& name);
// Writes the bytes as the whole file; aborts when it cannot (the machine, not the input).
void WriteScratch(const std::string& path, std::string_view bytes);
// Removes a scratch file when it exists.
void RemoveScratch(const std::string& path);

// The input cut at each occurrence of separator, at most parts pieces (the last keeps the rest).
std::vector<std::string_view> SplitInput(std::string_view input, std::string_view separator,
                                         size_t parts);

// One QApplication for the process on the offscreen platform (set unless the environment says
// otherwise); for readers that build fonts, pictures or widgets. In FuzzQt.cpp, which only the
// targets of such readers link.
void EnsureQtApplication();

// A finding: prints what and where, then aborts.
[[noreturn]] void Fail(const std::string& what);
// Fails unless the text is valid UTF-8 without control characters (C0 but tab, DEL, C1): messages
// that reach a terminal or a message box.
void RequirePrintable(std::string_view text, const std::string& what);

} // namespace vtrfuzz

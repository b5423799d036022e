// Angle text (StrToLL), as the selected-unit panel reads "Lat: " and "Lon: ": any text in the
// panel's formats, and any format with any text (input: format, NUL, text). An angle read and
// written in the panel's format reads back to the same second.
#include "FuzzSupport.h"

#include "base/Convert.h"
#include "globe/GSysUtils.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view input = vtrfuzz::Input(data, size);
  const auto parts = vtrfuzz::SplitInput(input, std::string_view("\0", 1), 2);
  if (parts.size() == 2) {
    try {
      (void)vtr::StrToLL(parts[1], parts[0]);
    } catch (const vtr::EConvertError&) {
    }
    (void)vtr::LLToStr(static_cast<int32_t>(size * 7919), parts[0]);
  }
  for (const char* format : {"%D.%M.%S%N", "%D.%M.%S%E"}) {
    const int32_t gu = vtr::StrToLL(input, format);
    const std::string text = vtr::LLToStr(gu, format);
    const int32_t back = vtr::StrToLL(text, format);
    // Written to whole seconds, truncated.
    if (std::llabs(int64_t{back} - gu) >= vtr::GU_SECOND)
      vtrfuzz::Fail("\"" + text + "\" reads back as " + std::to_string(back) + ", not " +
                    std::to_string(gu));
  }
  return 0;
}

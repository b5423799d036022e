// Number text: integer and floating-point text to numbers and back. A number read from text
// and written again reads back as the same number.
#include "FuzzSupport.h"

#include "base/Convert.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view text = vtrfuzz::Input(data, size);

  if (const auto v = vtr::TryStrToInt(text)) {
    if (vtr::StrToInt(vtr::IntToStr(*v)) != *v) vtrfuzz::Fail("an integer does not read back");
  }
  if (const auto v = vtr::TryStrToInt64(text)) {
    if (vtr::StrToInt64(vtr::IntToStr(*v)) != *v)
      vtrfuzz::Fail("a 64-bit integer does not read back");
  }
  (void)vtr::StrToIntDef(text, -1);

  const bool numeric = vtr::IsNumericText(text);
  if (const auto v = vtr::TryStrToFloat(text)) {
    if (!std::isfinite(*v)) vtrfuzz::Fail("a float read from text is not finite");
    // Six significant digits: read back within their precision.
    const double back = vtr::StrToFloat(vtr::FloatToNumText(*v));
    if (std::fabs(back - *v) > std::fabs(*v) * 1e-5)
      vtrfuzz::Fail("number text does not read back");
    if (vtr::StrToFloat(vtr::FloatToStrGeneral(*v)) != *v &&
        std::fabs(vtr::StrToFloat(vtr::FloatToStrGeneral(*v)) - *v) > std::fabs(*v) * 1e-14)
      vtrfuzz::Fail("general float text does not read back");
    (void)vtr::FormatFloatN(*v, 3);
  }
  (void)numeric;
  try {
    (void)vtr::StrToFloat(text);
  } catch (const vtr::EConvertError&) {
  }
  try {
    (void)vtr::StrToInt(text);
  } catch (const vtr::EConvertError&) {
  }
  return 0;
}

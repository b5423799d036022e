// The layer file reader: every object of a LYR file, as vtrtool lyr-info and the map view's
// import read them. Failures must be EGException (or the assertion failure of an unknown header
// section), and every message, thrown or logged, printable text.
#include "FuzzSupport.h"

#include "globe/GLYRReader.h"
#include "globe/GLogger.h"
#include "globe/GMapObject.h"
#include "globe/GPointStore.h"
#include "globe/GPresenter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  vtrfuzz::EnsureQtApplication(); // presenters carry fonts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::string path = vtrfuzz::ScratchPath("fuzz.lyr");
  vtrfuzz::WriteScratch(path, vtrfuzz::Input(data, size));
  const vtr::TGErrorForwarder log(
      [](const std::string& line) { vtrfuzz::RequirePrintable(line, "a logged error"); });
  vtr::TGLYRFileReader reader;
  reader.SetFileName(path);
  std::string error;
  try {
    int64_t points = 0;
    for (auto obj = reader.First(); obj; obj = reader.Next()) {
      (void)obj->ObjectMER();
      if (auto* poly = dynamic_cast<vtr::IGMapPoly*>(obj.get()))
        for (int32_t i = 0; i < poly->Chains().Count(); ++i)
          if (const vtr::TGPointStore* chain = poly->Chains().ChainAt(i)) points += chain->Count();
    }
    (void)points;
    (void)reader.Presenters().Count();
  } catch (const vtr::EGException& e) {
    error = e.what();
  } catch (const vtr::EAssertionFailed& e) {
    error = e.what();
  }
  vtrfuzz::RequirePrintable(error, "an error message");
  if (reader.IsOpen()) vtrfuzz::Fail("the reader stays open after reading");
  return 0;
}

// The environment file as the map view loads it: TGGlobe::LoadEnvironmentFromFile on a globe
// control of its own (projection, graticule, layer tree with presenters, surface texture name).
// A file that loads must save and load again.
#include "FuzzSupport.h"

#include "globe/GGlobe.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  vtrfuzz::EnsureQtApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::string path = vtrfuzz::ScratchPath("fuzz.env");
  static const std::string saved = vtrfuzz::ScratchPath("saved.env");
  vtrfuzz::WriteScratch(path, vtrfuzz::Input(data, size));
  auto globe = std::make_unique<vtr::TGGlobe>();
  globe->SetClientSize(320, 240);
  try {
    globe->LoadEnvironmentFromFile(path);
  } catch (const vtr::EGException&) {
    return 0;
  } catch (const vtr::EAssertionFailed&) {
    return 0; // a layer of a class that cannot be made: the engine's own refusal
  }
  globe->SetEnvironmentFile({}); // nothing written over the input when the globe goes
  globe->SaveEnvironmentToFile(saved);
  auto again = std::make_unique<vtr::TGGlobe>();
  again->SetClientSize(320, 240);
  try {
    again->LoadEnvironmentFromFile(saved);
  } catch (const std::exception& e) {
    vtrfuzz::Fail(std::string("a saved environment does not load again: ") + e.what());
  }
  again->SetEnvironmentFile({});
  return 0;
}

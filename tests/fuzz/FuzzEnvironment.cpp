// The environment file as the map view loads it: TGGlobe::LoadEnvironmentFromFile on a globe
// control of its own (projection, graticule, layer tree with presenters, surface texture name).
// A file that loads must save and load again.
#include "FuzzSupport.h"

#include "globe/GGlobe.h"

#include <memory>

namespace {

// Two globes for the whole run: making one sets up a renderer with its large point buffer, which
// would cost more than the load. Every load begins by clearing the globe, so no input sees what
// an earlier one left; both are cleared after each input too, so that what an input leaves
// does not look like a leak.
std::unique_ptr<vtr::TGGlobe> first, second;

std::unique_ptr<vtr::TGGlobe> NewGlobe()
{
  auto globe = std::make_unique<vtr::TGGlobe>();
  globe->SetClientSize(320, 240);
  return globe;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  vtrfuzz::EnsureQtApplication();
  first = NewGlobe();
  second = NewGlobe();
  return 0;
}

namespace {

void Load(vtr::TGGlobe& globe, const std::string& path)
{
  try {
    globe.LoadEnvironmentFromFile(path);
  } catch (...) {
    globe.SetEnvironmentFile({});
    throw;
  }
  globe.SetEnvironmentFile({}); // nothing written over the file at the next clearing
}

struct ClearAfter
{
  ~ClearAfter()
  {
    first->Clear();
    second->Clear();
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::string path = vtrfuzz::ScratchPath("fuzz.env");
  static const std::string saved = vtrfuzz::ScratchPath("saved.env");
  vtrfuzz::WriteScratch(path, vtrfuzz::Input(data, size));
  const ClearAfter clear;
  try {
    Load(*first, path);
  } catch (const vtr::EGException&) {
    return 0;
  } catch (const vtr::EAssertionFailed&) {
    return 0; // a layer of a class that cannot be made: the engine's own refusal
  }
  first->SaveEnvironmentToFile(saved);
  try {
    Load(*second, saved);
  } catch (const std::exception& e) {
    vtrfuzz::Fail(std::string("a saved environment does not load again: ") + e.what());
  }
  return 0;
}

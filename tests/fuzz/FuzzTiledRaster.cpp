// Tiled raster images: the description (".xmr", root "MRI") and its tile data file (".dmr"),
// loaded by a raster as the extension chooses, then tiles of every level taken through the tile
// cache (each decoded from its JPEG record, or the "No Image Data" tile). Input: the description,
// kTilesMark, the tile data.
#include "FuzzSupport.h"

#include "globe/GBitmap.h"
#include "globe/GMapObject.h"

#include <algorithm>

namespace {

constexpr std::string_view kTilesMark = "\n--VTR-FUZZ-DMR--\n";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  vtrfuzz::EnsureQtApplication(); // JPEG decoding and the "No Image Data" text
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::string xmr = vtrfuzz::ScratchPath("fuzz.xmr");
  static const std::string dmr = vtrfuzz::ScratchPath("fuzz.dmr");
  const auto parts = vtrfuzz::SplitInput(vtrfuzz::Input(data, size), kTilesMark, 2);
  vtrfuzz::WriteScratch(xmr, parts[0]);
  if (parts.size() > 1)
    vtrfuzz::WriteScratch(dmr, parts[1]);
  else
    vtrfuzz::RemoveScratch(dmr);

  vtr::TGMapRaster raster;
  try {
    raster.SetImageName(xmr);
  } catch (const vtr::EGException&) {
    return 0;
  }
  auto* tiled = dynamic_cast<vtr::TGRasterXMRData*>(raster.RasterData());
  if (!tiled) vtrfuzz::Fail("a .xmr name did not choose the tiled source");
  // The first tiles of each level and its last one: enough to reach every record of a small
  // input without walking a large grid.
  for (int32_t level = 0; level < std::min(tiled->LevelCount(), 8); ++level) {
    const int32_t across = tiled->TilesAcross(level), down = tiled->TilesDown(level);
    int32_t taken = 0;
    for (int32_t row = 0; row < down && taken < 16; ++row)
      for (int32_t col = 0; col < across && taken < 16; ++col, ++taken)
        if (!tiled->Tile(level, col, row)) vtrfuzz::Fail("a tile inside the grid is null");
    if (!tiled->Tile(level, across - 1, down - 1)) vtrfuzz::Fail("the last tile is null");
    if (tiled->Tile(level, across, 0) || tiled->Tile(level, 0, down))
      vtrfuzz::Fail("a tile outside the grid is not null");
  }
  return 0;
}

// Renders a scene, or one tile of it, with the scene's own settings but the size, and writes the
// values to standard output as 32-bit little-endian floats, row by row from the top: the pixels
// of the .r32 file qxhost render writes for the same settings.
//
//   qx_render SCENE WIDTH HEIGHT [COL ROW COLS ROWS] > image.raw
#include <qxfunctions/Host.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

int main(int argc, char** argv) {
  static_assert(std::endian::native == std::endian::little, "the floats are written as they are");
  if (argc != 4 && argc != 8) {
    std::fprintf(stderr, "usage: qx_render SCENE WIDTH HEIGHT [COL ROW COLS ROWS] > image.raw\n");
    return 2;
  }
  try {
    const auto module = qxfunctions::Module::Load();
    const auto scene = qxfunctions::Scene::FromFile(module, argv[1]);
    qxfunctions::RenderSettings settings;
    settings.size = std::array{std::atoi(argv[2]), std::atoi(argv[3])};
    if (argc == 8)
      settings.tile = std::array{std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                                 std::atoi(argv[7])};
    const qxfunctions::RenderRegion region = scene.Region(settings);
    std::vector<double> values(region.Values());
    scene.Render(settings, values.data(), values.size());  // on every core

    const std::vector<float> floats(values.begin(), values.end());
    std::fwrite(floats.data(), sizeof(float), floats.size(), stdout);
    std::fprintf(stderr, "%dx%d at %d,%d of %dx%d, %s %s\n", region.width, region.height, region.x,
                 region.y, region.imageWidth, region.imageHeight, region.projection.c_str(),
                 region.type.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const qxfunctions::Error& e) {
    std::fprintf(stderr, "qx_render: %s\n", e.what());
    return e.Status();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_render: %s\n", e.what());
    return 1;
  }
}

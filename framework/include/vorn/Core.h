// The host's core: what it knows of the world being rendered.
#pragma once

namespace vorn {

class Core {
 public:
  // The planet radius, in the length unit of positions, centre at the origin; 6000000 until set.
  double PlanetRadius() const { return planetRadius; }
  // Set before evaluation starts: evaluations read the radius without a lock.
  void SetPlanetRadius(double r) { planetRadius = r; }

 private:
  double planetRadius = 6000000.0;
};

}  // namespace vorn

extern vorn::Core* globalCore;

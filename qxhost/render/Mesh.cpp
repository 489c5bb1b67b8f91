#include "render/Mesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "render/Render.h"
#include "vorn/Core.h"
#include "vorn/EvalCache.h"
#include "vorn/FunContext.h"
#include "vorn/Vec.h"

namespace qxhost {

namespace {

using vorn::Vec3d;

Vec3d Normalized(const Vec3d& p) {
  const double len = std::sqrt((p.x * p.x + p.y * p.y) + p.z * p.z);
  return {p.x / len, p.y / len, p.z / len};
}

Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The directions of the mesh's vertices, each once, and the triangles over them. A direction is
// found by its bits, so that one formed alike from two faces is one vertex.
class Builder {
 public:
  std::uint32_t Vertex(const Vec3d& d) {
    const Key k = {std::bit_cast<std::uint64_t>(d.x), std::bit_cast<std::uint64_t>(d.y),
                   std::bit_cast<std::uint64_t>(d.z)};
    const auto [it, added] = index.try_emplace(k, static_cast<std::uint32_t>(dirs.size()));
    if (added) dirs.push_back(d);
    return it->second;
  }
  void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    tris.insert(tris.end(), {a, b, c});
  }

  std::vector<Vec3d> dirs;
  std::vector<std::uint32_t> tris;

 private:
  using Key = std::array<std::uint64_t, 3>;
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return static_cast<std::size_t>(k[0] * 0x9E3779B97F4A7C15ull ^ k[1] * 0xC2B2AE3D27D4EB4Full ^
                                      k[2] * 0x165667B19E3779F9ull);
    }
  };
  std::unordered_map<Key, std::uint32_t, Hash> index;
};

// The icosahedron (0, ±1, ±φ) and its cyclic permutations; its faces are the triples of corners
// two apart, turned counter-clockwise seen from outside.
struct Icosahedron {
  std::array<Vec3d, 12> corners;
  std::vector<std::array<int, 3>> faces;
  Icosahedron() {
    const double phi = (1 + std::sqrt(5.0)) / 2;
    int n = 0;
    for (const double a : {-1.0, 1.0})
      for (const double b : {-phi, phi}) {
        corners[n++] = {0, a, b};
        corners[n++] = {a, b, 0};
        corners[n++] = {b, 0, a};
      }
    auto dist2 = [&](int i, int j) {
      const Vec3d d{corners[i].x - corners[j].x, corners[i].y - corners[j].y,
                    corners[i].z - corners[j].z};
      return (d.x * d.x + d.y * d.y) + d.z * d.z;
    };
    for (int i = 0; i < 12; ++i)
      for (int j = i + 1; j < 12; ++j)
        for (int k = j + 1; k < 12; ++k)
          if (std::fabs(dist2(i, j) - 4) < 1e-9 && std::fabs(dist2(j, k) - 4) < 1e-9 &&
              std::fabs(dist2(i, k) - 4) < 1e-9) {
            const Vec3d& a = corners[i];
            const Vec3d& b = corners[j];
            const Vec3d& c = corners[k];
            const Vec3d nrm =
                Cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
            const double out =
                (nrm.x * (a.x + b.x + c.x) + nrm.y * (a.y + b.y + c.y)) + nrm.z * (a.z + b.z + c.z);
            faces.push_back(out > 0 ? std::array<int, 3>{i, j, k} : std::array<int, 3>{i, k, j});
          }
  }
};

// A point of face (a, b, c) of weights (N − i − j, i, j): the weighted corners summed in the
// order of the corners' own numbers, zero weights left out, so that a point of an edge is the
// same sum, bit for bit, from either face.
Vec3d IcoPoint(const Icosahedron& ico, const std::array<int, 3>& f, int n, int i, int j) {
  std::array<std::pair<int, double>, 3> terms = {
      std::pair<int, double>{f[0], static_cast<double>(n - i - j)},
      std::pair<int, double>{f[1], static_cast<double>(i)},
      std::pair<int, double>{f[2], static_cast<double>(j)}};
  std::sort(terms.begin(), terms.end());
  Vec3d p{0, 0, 0};
  bool first = true;
  for (const auto& [corner, w] : terms) {
    if (w == 0) continue;
    const Vec3d& c = ico.corners[corner];
    const Vec3d t{c.x * w, c.y * w, c.z * w};
    p = first ? t : Vec3d{p.x + t.x, p.y + t.y, p.z + t.z};
    first = false;
  }
  return Normalized(p);
}

void BuildIcosphere(int n, Builder& b) {
  static const Icosahedron ico;
  std::vector<std::uint32_t> row;
  for (const auto& f : ico.faces) {
    // The face's points row by row: index (i, j) at offset(i) + j.
    std::vector<std::uint32_t> at;
    std::vector<std::size_t> offset(n + 2);
    for (int i = 0; i <= n; ++i) {
      offset[i] = at.size();
      for (int j = 0; j <= n - i; ++j) at.push_back(b.Vertex(IcoPoint(ico, f, n, i, j)));
    }
    auto v = [&](int i, int j) { return at[offset[i] + j]; };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n - i; ++j) {
        b.Triangle(v(i, j), v(i + 1, j), v(i, j + 1));
        if (i + j < n - 1) b.Triangle(v(i + 1, j), v(i + 1, j + 1), v(i, j + 1));
      }
  }
}

// Each face's outward axis and its two axes, first × second = outward.
struct CubeFrame {
  Vec3d n, u, v;
};
const CubeFrame kCubeFrames[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // +x
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  // -x
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   // +y
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  // -y
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   // +z
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  // -z
};

// A face's grid coordinate: (2k − N) / N, so that t(N − k) is −t(k) exactly and a cube edge's
// point is formed alike from both its faces.
double GridT(int k, int n) { return static_cast<double>(2 * k - n) / n; }

void BuildCubeFace(const CubeFrame& f, int n, int i0, int i1, int j0, int j1, Builder& b) {
  const int cols = i1 - i0 + 1;
  std::vector<std::uint32_t> at;
  at.reserve(static_cast<std::size_t>(cols) * (j1 - j0 + 1));
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const double s = GridT(i, n), t = GridT(j, n);
      // Every product is by 0 or 1 and every sum has one term that is not zero: exact.
      const Vec3d c{f.n.x + s * f.u.x + t * f.v.x, f.n.y + s * f.u.y + t * f.v.y,
                    f.n.z + s * f.u.z + t * f.v.z};
      at.push_back(b.Vertex(Normalized(c)));
    }
  auto v = [&](int i, int j) { return at[static_cast<std::size_t>(j - j0) * cols + (i - i0)]; };
  for (int j = j0; j < j1; ++j)
    for (int i = i0; i < i1; ++i) {
      b.Triangle(v(i, j), v(i + 1, j), v(i + 1, j + 1));
      b.Triangle(v(i, j), v(i + 1, j + 1), v(i, j + 1));
    }
}

// Two unit tangents at d, from d alone: first × second = d.
void Tangents(const Vec3d& d, Vec3d& t1, Vec3d& t2) {
  const Vec3d a = std::fabs(d.z) > 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 0, 1};
  t1 = Normalized(Cross(a, d));
  t2 = Cross(d, t1);
}

float SrgbToLinear(double c) {
  if (!(c > 0)) return 0;
  if (c >= 1) return 1;
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

}  // namespace

std::string CheckMesh(const MeshSpec& spec) {
  const int n = spec.subdivision;
  if (n < 1 || n > 8192)
    return "the subdivision is a whole number from 1 to 8192, not " + std::to_string(n);
  const std::uint64_t n2 = static_cast<std::uint64_t>(n) * n;
  const std::uint64_t vertices = spec.shape == MeshShape::Icosphere ? 10 * n2 + 2
                                 : spec.oneFace                     ? (n + 1ull) * (n + 1ull)
                                                                    : 6 * n2 + 2;
  if (spec.shape == MeshShape::Icosphere &&
      (spec.oneFace || spec.tile.cols != 1 || spec.tile.rows != 1))
    return "a face or a tile needs the cube-sphere (--shape cube): an icosphere is one piece";
  if (spec.tile.cols < 1 || spec.tile.rows < 1 || spec.tile.col < 0 || spec.tile.row < 0 ||
      spec.tile.col >= spec.tile.cols || spec.tile.row >= spec.tile.rows)
    return "the tile C,R,COLS,ROWS needs 0 <= C < COLS and 0 <= R < ROWS";
  if ((spec.tile.cols > 1 || spec.tile.rows > 1) && !spec.oneFace)
    return "a tile is a part of one face: give the face too (--face)";
  if (spec.tile.cols > n || spec.tile.rows > n)
    return "a face of subdivision " + std::to_string(n) + " has " + std::to_string(n) +
           " quads a side, fewer than the tiles asked for";
  if (vertices > kMaxMeshVertices)
    return "subdivision " + std::to_string(n) + " makes " + std::to_string(vertices) +
           " vertices, more than the " + std::to_string(kMaxMeshVertices) +
           " one mesh may hold: use a smaller subdivision or a tile of a face";
  if (!std::isfinite(spec.heightScale)) return "the height scale is a finite number";
  return "";
}

Mesh BuildMesh(const Scene& height, const Scene* colour, const MeshSpec& spec) {
  if (const std::string e = CheckMesh(spec); !e.empty()) throw RenderError(e);
  const int n = spec.subdivision;
  Builder b;
  if (spec.shape == MeshShape::Icosphere) {
    BuildIcosphere(n, b);
  } else if (spec.oneFace) {
    const TileSpec& t = spec.tile;
    BuildCubeFace(kCubeFrames[static_cast<int>(spec.face)], n, t.col * n / t.cols,
                  (t.col + 1) * n / t.cols, t.row * n / t.rows, (t.row + 1) * n / t.rows, b);
  } else {
    for (const CubeFrame& f : kCubeFrames) BuildCubeFace(f, n, 0, n, 0, n, b);
  }

  const std::size_t count = b.dirs.size();
  Mesh mesh;
  mesh.positions.resize(count * 3);
  mesh.normals.resize(count * 3);
  if (colour) mesh.colors.resize(count * 3);
  mesh.indices = std::move(b.tris);

  const double radius = globalCore->PlanetRadius();
  const double scale = spec.heightScale;
  // About a quarter of the grid's spacing: far enough that the differences are not rounding, near
  // enough that they follow the surface between the vertices.
  const double eps = 0.4 / n;
  const int threads =
      ThreadCount(spec.threads, static_cast<int>(std::min<std::size_t>(count, 1 << 30)));
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureM;
  std::atomic<bool> failed{false};

  auto work = [&] {
    try {
      vorn::EvalCache heightCache(height.Plan());
      std::optional<vorn::EvalCache> colourCache;
      if (colour) colourCache.emplace(colour->Plan());
      // The displaced surface over the direction dd.
      auto surface = [&](const Vec3d& dd) {
        double h = 0;
        height.Output().Eval(
            h, vorn::FunContext{dd.x * radius, dd.y * radius, dd.z * radius, &heightCache});
        if (!std::isfinite(h)) h = 0;  // a hole in the height is no spike
        const double r = radius + scale * h;
        return Vec3d{dd.x * r, dd.y * r, dd.z * r};
      };
      constexpr std::size_t kChunk = 256;
      for (;;) {
        const std::size_t start = next.fetch_add(kChunk);
        if (start >= count || failed.load(std::memory_order_relaxed)) return;
        if (spec.cancel && spec.cancel->Requested()) throw RenderCancelled();
        const std::size_t end = std::min(count, start + kChunk);
        for (std::size_t k = start; k < end; ++k) {
          const Vec3d& d = b.dirs[k];
          const Vec3d p = surface(d);
          Vec3d t1, t2;
          Tangents(d, t1, t2);
          auto off = [&](const Vec3d& t, double e) {
            return surface(Normalized({d.x + t.x * e, d.y + t.y * e, d.z + t.z * e}));
          };
          const Vec3d a1 = off(t1, eps), b1 = off(t1, -eps), a2 = off(t2, eps), b2 = off(t2, -eps);
          Vec3d nrm = Normalized(Cross({a1.x - b1.x, a1.y - b1.y, a1.z - b1.z},
                                       {a2.x - b2.x, a2.y - b2.y, a2.z - b2.z}));
          if (!(std::isfinite(nrm.x) && std::isfinite(nrm.y) && std::isfinite(nrm.z))) nrm = d;
          for (int c = 0; c < 3; ++c) {
            mesh.positions[3 * k + c] = static_cast<float>(c == 0 ? p.x : c == 1 ? p.y : p.z);
            mesh.normals[3 * k + c] = static_cast<float>(c == 0 ? nrm.x : c == 1 ? nrm.y : nrm.z);
          }
          if (colour) {
            vorn::Color col;
            colour->Output().Eval(
                col, vorn::FunContext{d.x * radius, d.y * radius, d.z * radius, &*colourCache});
            mesh.colors[3 * k] = SrgbToLinear(col.red);
            mesh.colors[3 * k + 1] = SrgbToLinear(col.green);
            mesh.colors[3 * k + 2] = SrgbToLinear(col.blue);
          }
        }
      }
    } catch (...) {
      std::lock_guard lock(failureM);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return mesh;
}

}  // namespace qxhost

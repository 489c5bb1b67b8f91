/*
 * Packs a triangle mesh into a binary glTF in memory, then writes it out in one piece. EncodeGlb
 * lays the vertex arrays and then the indices end to end in the model's single buffer. AddView and
 * AddVec3 return the index of the entry they append, and those indices link the primitive to its
 * accessors and each accessor to its view. WriteGlb hands the finished bytes to an AtomicFile, so
 * the target changes only at Commit.
 */
#include "formats/Gltf.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "formats/AtomicFile.h"

namespace qxhost {

namespace {

// Appends the array to the buffer as one view (4-byte aligned, as every accessor here needs).
int AddView(tinygltf::Model& m, const void* data, std::size_t bytes, int target) {
  std::vector<unsigned char>& buf = m.buffers[0].data;
  // No padding is needed: the arrays hold 4-byte floats and indices, so each view ends on a
  // multiple of 4. Three vertices without colours put the positions at 0, the normals at 36 and
  // the indices at 72.
  const std::size_t at = buf.size();
  buf.resize(at + bytes);
  if (bytes) std::memcpy(buf.data() + at, data, bytes);
  tinygltf::BufferView v;
  v.buffer = 0;
  v.byteOffset = at;
  v.byteLength = bytes;
  v.target = target;
  m.bufferViews.push_back(v);
  return static_cast<int>(m.bufferViews.size() - 1);
}

int AddVec3(tinygltf::Model& m, const std::vector<float>& values, bool bounds) {
  tinygltf::Accessor a;
  a.bufferView =
      AddView(m, values.data(), values.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
  a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  a.count = values.size() / 3;
  a.type = TINYGLTF_TYPE_VEC3;
  if (bounds) {
    // glTF requires the positions' bounds.
    a.minValues.assign(3, std::numeric_limits<double>::infinity());
    a.maxValues.assign(3, -std::numeric_limits<double>::infinity());
    // Values run x, y, z, so i % 3 picks the axis: (1, 2, 3) and (4, 0, 3) give the minimum (1, 0,
    // 3) and the maximum (4, 2, 3).
    for (std::size_t i = 0; i < values.size(); ++i) {
      a.minValues[i % 3] = std::min<double>(a.minValues[i % 3], values[i]);
      a.maxValues[i % 3] = std::max<double>(a.maxValues[i % 3], values[i]);
    }
  }
  m.accessors.push_back(a);
  return static_cast<int>(m.accessors.size() - 1);
}

}  // namespace

std::string EncodeGlb(const Mesh& mesh, const std::string& generator) {
  tinygltf::Model m;
  m.asset.version = "2.0";
  m.asset.generator = generator;
  // AddView writes into buffers[0], so the buffer must exist before the first call.
  m.buffers.resize(1);
  tinygltf::Primitive p;
  p.mode = TINYGLTF_MODE_TRIANGLES;
  p.attributes["POSITION"] = AddVec3(m, mesh.positions, true);
  p.attributes["NORMAL"] = AddVec3(m, mesh.normals, false);
  if (!mesh.colors.empty()) p.attributes["COLOR_0"] = AddVec3(m, mesh.colors, false);
  tinygltf::Accessor idx;
  idx.bufferView = AddView(m, mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t),
                           TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  idx.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  idx.count = mesh.indices.size();
  idx.type = TINYGLTF_TYPE_SCALAR;
  m.accessors.push_back(idx);
  p.indices = static_cast<int>(m.accessors.size() - 1);
  // A plain material, so that viewers light the vertex colours instead of a default grey.
  tinygltf::Material mat;
  mat.name = "surface";
  mat.pbrMetallicRoughness.metallicFactor = 0;
  mat.pbrMetallicRoughness.roughnessFactor = 1;
  m.materials.push_back(mat);
  p.material = 0;
  tinygltf::Mesh gm;
  gm.name = "planet";
  gm.primitives.push_back(p);
  m.meshes.push_back(gm);
  tinygltf::Node node;
  node.mesh = 0;
  node.name = "planet";
  m.nodes.push_back(node);
  tinygltf::Scene scene;
  scene.nodes.push_back(0);
  m.scenes.push_back(scene);
  m.defaultScene = 0;

  std::ostringstream out;
  tinygltf::TinyGLTF writer;
  // The last argument selects the binary container instead of JSON text.
  if (!writer.WriteGltfSceneToStream(&m, out, false, true))
    throw std::runtime_error("the glTF writer failed");
  return std::move(out).str();
}

void WriteGlb(const Mesh& mesh, const std::string& path, const std::string& generator,
              const std::string& sceneFile) {
  // Encoded before the file is opened, so that a failure here creates no temporary file.
  const std::string bytes = EncodeGlb(mesh, generator);
  AtomicFile file(path, sceneFile);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace qxhost

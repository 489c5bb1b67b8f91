// Meshes as glTF 2.0 binary files (.glb), written with tinygltf: one mesh of one primitive,
// positions with their bounds, normals, vertex colours when the mesh has them, 32-bit indices.
// The file appears whole or not at all (AtomicFile).
#pragma once

#include <string>

#include "render/Mesh.h"

namespace qxhost {

// The bytes of the .glb file; `generator` names the program in the file's asset.
std::string EncodeGlb(const Mesh& mesh, const std::string& generator);

// Writes EncodeGlb's bytes to the path; throws ImageFileError (the path and why).
void WriteGlb(const Mesh& mesh, const std::string& path, const std::string& generator,
              const std::string& sceneFile = {});

}  // namespace qxhost

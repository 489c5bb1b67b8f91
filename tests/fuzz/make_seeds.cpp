// Writes the seed corpus: for stream_load, the saved form of every node type with its defaults and
// with a random configuration; for node_eval, one input per node type (the type is chosen by the
// input's last byte). Run by hand when the storage format or the node list changes:
//   build-fuzz/bin/qx_fuzz_seeds tests/fuzz/corpus
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzNodes.h"
#include "Randomize.h"
#include "vorn/Stream.h"

namespace {
void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  qxval::Rng rng(0xc0);
  const int types = static_cast<int>(qxfuzz::Factories().size());
  for (int i = 0; i < types; ++i) {
    for (int variant = 0; variant < 2; ++variant) {
      std::unique_ptr<vorn::Function> node = qxfuzz::Create(i);
      if (variant) qxval::Configure(*node, rng, {}, {});
      vorn::VornOutputStream out;
      node->Save(out);
      Write(dir + "/stream_load/node" + std::to_string(i) + (variant ? "-random" : "-default"),
            out.Bytes());
    }
    std::vector<std::uint8_t> input(96);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng.Next());
    input.push_back(static_cast<std::uint8_t>(i));
    Write(dir + "/node_eval/node" + std::to_string(i), input);
  }
  return 0;
}

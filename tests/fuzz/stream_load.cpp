// Fuzzes node loading: any bytes, offered to a node of every type. A stream a node accepts must
// save to a stream that loads again to the same bytes, and the loaded node (or one that refused a
// stream half-way) must evaluate in every type without a sanitizer report.
#include <cstddef>
#include <cstdint>

#include "FuzzNodes.h"
#include "Outputs.h"
#include "Randomize.h"
#include "vorn/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int types = static_cast<int>(qxfuzz::Factories().size());
  for (int i = 0; i < types; ++i) {
    std::unique_ptr<vorn::Function> node = qxfuzz::Create(i);
    vorn::VornInputStream in(data, size);
    if (node->Load(in)) {
      vorn::VornOutputStream saved;
      node->Save(saved);
      std::unique_ptr<vorn::Function> again = qxfuzz::Create(i);
      vorn::VornInputStream in2(saved.Bytes());
      if (!again->Load(in2)) qxfuzz::Fail("a loaded node's saved form does not load");
      vorn::VornOutputStream resaved;
      again->Save(resaved);
      if (resaved.Bytes() != saved.Bytes()) qxfuzz::Fail("saving a reloaded node changes bytes");
    }
    qxval::LimitCosts(*node);  // a stored Iterations of 2^31 is slow by design, not a fault
    vorn::FunContext at{0.25, -0.5, 0.75};
    node->Update(0, &at);
    qxval::EvalAll(*node, at);
  }
  return 0;
}

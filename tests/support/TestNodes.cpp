/*
 * Makes registry nodes for the tests and connects recording probes to a node's parameters. Each
 * probe answers with the value its parameter gave beforehand, so reads can be counted and logged
 * while the node evaluates.
 */
#include "TestNodes.h"

#include <stdexcept>

#include "plugin/Registry.h"
#include "vorn/Convert.h"

namespace qxtest {

Made MakeNode(int index) {
  Made m;
  m.factory.reset(qx::MakePlug(index));
  if (!m.factory) throw std::runtime_error("no factory at index " + std::to_string(index));
  m.node.reset(m.factory->Create());
  if (!m.node) throw std::runtime_error("factory made no node");
  return m;
}

void Probe::Record(const char* type) const {
  ++count;
  if (log) log->push_back(label + ":" + type);
}

void Probe::Eval(std::string& out, const vorn::FunContext&) const {
  Record("string");
  vorn::Converter::convert(vorn::Vec3d{value.x, value.y, value.z}, out);
}

std::vector<std::unique_ptr<Probe>> ProbeAllParams(vorn::Function& node,
                                                   std::vector<std::string>* log) {
  std::vector<std::unique_ptr<Probe>> probes;
  const vorn::FunContext origin;
  for (int i = 0; i < node.NumParams(); ++i) {
    vorn::Param* p = node.GetParam(i);
    // The value is read before Connect; afterwards the parameter would ask the probe instead.
    auto probe = std::make_unique<Probe>(std::to_string(i), p->GetVec4d(origin), log);
    // Moving the unique_ptr leaves the Probe at its address, so this raw pointer survives the
    // vector's growth.
    p->Connect(probe.get());
    probes.push_back(std::move(probe));
  }
  return probes;
}

}  // namespace qxtest

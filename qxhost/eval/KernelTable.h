// The batched kernels by node type: one row per node type qxhost knows (its own and the module's),
// found by type identifier and stored layout version. A row either builds the node's steps (its
// kernel reads the loaded node's parameters) or says why the node is evaluated per sample on
// purpose; a type without a row is a gap, which a test refuses for every type of the catalogue.
//
// Adding a kernel: write it (one file), add its row here with the node's rules, and the equality
// tests over every output type cover it (tests/qxhost/batched_test.cpp).
//
// Threads: the table is constant; Build runs on the loading thread with the program's Builder.
#pragma once

#include <cstdint>
#include <span>

#include "eval/Program.h"
#include "scaffold/BasicNode.h"

namespace qxhost::batched {

struct KernelRow {
  std::uint32_t typeId;
  int version;  // the node's ParamVersion()
  const char* name;
  qx::Rules rules;  // the node's own: which types it computes, which it converts
  // Builds the steps of the node's value of an own type (a rule O type) at the positions pos and
  // returns its rows, or -1 when this node as set cannot be batched (it is then evaluated per
  // sample). Null: per sample on purpose.
  int (*build)(Builder& b, const vorn::Function& node, OutputType t, int pos);
  const char* perSample;  // why there is no kernel (null when there is one)
  // The kernel runs a vector lane at a time: worth rows of a shared per-sample source of its own
  // (Builder::Batches).
  bool vector = false;
};

std::span<const KernelRow> KernelRows();
// The row of the type and version, or null.
const KernelRow* FindKernel(std::uint32_t typeId, int version);

}  // namespace qxhost::batched

/*
 * Supplies an out-of-line destructor, a fixed object family and a zero Hidden.
 */
#include "vorn/Plugin.h"

namespace vorn {

Plugin::~Plugin() = default;

std::uint32_t Plugin::ObjectTypeFamily() const { return kFunctionFamily; }

int Plugin::Hidden() const { return 0; }

}  // namespace vorn

// The parameter loading of a stored older layout that Multi Blend uses, kept apart so that it can
// be exercised with layouts the node itself does not have.
#pragma once

namespace vorn {
class Function;
class VornInputStream;
}  // namespace vorn

namespace qx {

// Reads the parameters of layout `version` from the stream, asking the node's own
// OldVersionNumParams and OldVersionParamIndex. Returns 0 for version −1, for a version without
// a layout (negative count) and for a stored index outside the node's parameters, leaving the
// parameters read before it loaded; 1 otherwise. A parameter's own failure to load is not
// examined.
int LoadLayoutParams(vorn::Function& node, int version, vorn::VornInputStream& in);

}  // namespace qx

/*
 * Keeps the category text and six node names as string objects and lends them out by reference or
 * pointer; the functions in Node copy what they get into the string they return.
 */
#include "plugin/Strings.h"

#include "plugin/NodeTable.h"

namespace qx {

namespace {
// Defined in this order in one file, so built in this order and destroyed in reverse.
const std::string category{"Nodes-Q"};
// The node table is a compile-time constant, so these names can be built from it whatever order
// the source files are initialised in.
const std::string compassName{kNodeTable[kCompass].nodeName};
const std::string globalUVAName{kNodeTable[kGlobalUVA].nodeName};
const std::string multiBlendName{kNodeTable[kMultiBlend].nodeName};
const std::string featureSizeName{kNodeTable[kFeatureSizeScale].nodeName};
const std::string twisterName{kNodeTable[kTwister].nodeName};
const std::string crossProductName{kNodeTable[kCrossProduct].nodeName};
}  // namespace

const std::string& CategoryText() { return category; }

// A node that is to keep its name here needs both a constant above and a case below.
const std::string* ConstNodeName(int index) {
  switch (index) {
    case kCompass:
      return &compassName;
    case kGlobalUVA:
      return &globalUVAName;
    case kMultiBlend:
      return &multiBlendName;
    case kFeatureSizeScale:
      return &featureSizeName;
    case kTwister:
      return &twisterName;
    case kCrossProduct:
      return &crossProductName;
    default:
      return nullptr;
  }
}

}  // namespace qx

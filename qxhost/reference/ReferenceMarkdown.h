// docs/nodes.md, the node reference for readers, made from the JSON catalogue (CatalogJson) so
// that the page shows exactly what `qxhost info --json` publishes. Plain functions: safe on any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace qxhost {

// The page for the module's node types of the catalogue document; throws ReferenceError when
// the document is not a catalogue.
std::string NodesMarkdown(std::string_view catalogueJson);

// The name of a node type's example scene and picture: its factory name in lower case, every
// run of other characters than letters and digits one "_" ("Hexagonal lattice 3D(1)" gives
// "node_hexagonal_lattice_3d_1"); examples/NAME.json renders to docs/gallery/NAME.png.
std::string ExampleName(std::string_view factoryName);

}  // namespace qxhost

// The plug-in module's four exported functions, the whole of its face towards a host. They take
// and return plain values and may be called in any order, any number of times, from any thread,
// concurrently ([any-thread], vorn/Function.h): they change no shared state. What they return
// stays valid until the module is unloaded (the about text) or for as long as its owner keeps it
// (a factory). Nodes and factories run the module's code: the host destroys every node before
// unloading the module and uses no factory afterwards (one left undestroyed holds nothing and
// harms nothing).
#pragma once

namespace vorn {
class Plugin;
}

extern "C" {

// The version the module reports: exactly 3.0.
double Version();

// The about text, three lines joined by line feeds. The module owns it: it lives as long as the
// module is loaded; the caller must neither free nor modify it.
const char* AboutString();

// The number of node types: 11, the length of the module's node table.
int NumPlugs();

// A new factory for the node type at index (0 to NumPlugs() - 1), owned by the caller and
// destroyed through its virtual destructor, on any thread, before or after the nodes it made. Null
// for an index out of range or when memory runs out.
vorn::Plugin* Plugin(int index);

}  // extern "C"

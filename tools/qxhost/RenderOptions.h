// The render settings a command line gives (qxhost render's options), read against the scene's
// own "render" object and the defaults; shared by qxhost render, qxhost gallery and the editor's
// server, so that a preview and a file of the same settings show the same pixels.
#pragma once

#include "Options.h"
#include "RenderSettings.h"
#include "Scene.h"

namespace qxhost {

// The options --size, --projection, --window, --extent, --origin, --axes, --face, --layout,
// --tile, --samples, --type, --range and --threads, else the scene's own settings, else the
// defaults; every value checked. Throws UsageError naming the option.
RenderSpec RenderSpecOf(const Scene& scene, const Options& o);

}  // namespace qxhost

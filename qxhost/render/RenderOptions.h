// The render settings a command line gives (qxhost render's options), read against the scene's
// own "render" object and the defaults; shared by qxhost render, qxhost gallery, the editor's
// server and the host library (which gives its callers' settings as these options), so that a
// preview, a file and an embedding program's buffer of the same settings show the same pixels and
// meet the same rules and messages.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "base/Options.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"

namespace qxhost {

// The options --size, --projection, --window, --extent, --origin, --axes, --face, --layout,
// --tile, --samples, --type, --range, --threads and --evaluator, else the scene's own settings, else the
// defaults; every value checked. Throws UsageError naming the option. Reads only; any thread.
RenderSpec RenderSpecOf(const Scene& scene, const Options& o);

// --size WIDTHxHEIGHT, checked.
std::optional<std::pair<int, int>> SizeOption(const Options& o);

// Those options, for the commands' tables and the host library.
std::span<const OptionSpec> RenderSettingOptions();

}  // namespace qxhost

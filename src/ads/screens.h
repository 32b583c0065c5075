// Internal: the platform's overlays, built from object trees in the engine's template
// format. They go through Engine::instantiate rather than hand-made objects because
// only instantiated components take part in the frame loop.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/object.h"

namespace ads::detail {

enum class Layout { Clock, Video, Notice, Banner };

// Builds the overlay as an engine root at `layer`, kept alive across scene loads.
// Null (with a log line) when no engine runs or the layout cannot be built.
eng::Object* buildOverlay(Layout layout, int layer = 0);

// Every layout as (name, template document), for the content check.
std::vector<std::pair<std::string, std::string>> layoutDocuments();

// Logs a malformed unit id the first time this launch sees it.
void reportBadUnitId(const std::string& id, const std::string& why);
void forgetReportedUnitIds();

}  // namespace ads::detail

/*
 * Shows an ad banner as an overlay in the running engine and takes it down again. load() builds
 * the overlay and keeps its root, destroy() removes it, and shown() judges by that root. A shared
 * list of constructed banners lets anyShown() answer for them together.
 */
#include "ads/banner.h"

#include <algorithm>
#include <vector>

#include "ads/screens.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace ads {

namespace {
// Holds plain pointers without owning them, so each destructor must take its own entry out or
// anyShown() would read a dead banner.
std::vector<const Banner*>& liveBanners() {
    static std::vector<const Banner*> banners;
    return banners;
}
}  // namespace

Banner::Banner(std::string unitId, BannerSize size, BannerPosition position)
    : unitId_(std::move(unitId)), size_(size), position_(position) {
    liveBanners().push_back(this);
}

Banner::~Banner() {
    destroy();
    auto& live = liveBanners();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

eng::Rect Banner::rect() const {
    // Full width at the bottom edge: the only size and position there are.
    return eng::Rect{0, float(eng::kLogicalHeight) - kHeight, float(eng::kLogicalWidth), kHeight};
}

void Banner::load(const Request&) {
    if (!eng::Engine::current()) {
        eng::log().error("ads: a banner load needs a running engine; ignored");
        return;
    }
    std::string why;
    if (!isValidUnitId(unitId_, &why)) {
        detail::reportBadUnitId(unitId_, why);
        return;
    }
    // Comes after the id check, so a bad id is reported even while a strip is up.
    if (shown()) return;  // already up: a reload shows the same strip
    eng::Object* root = detail::buildOverlay(detail::Layout::Banner, kLayer);
    if (!root) return;
    if (eng::Object* strip = root->findChild("strip")) {
        eng::Rect r = rect();
        strip->position = {r.x, r.y};
        strip->size = {r.w, r.h};
    }
    root_ = root;
}

void Banner::destroy() {
    eng::remove(root_);
    root_ = {};
}

// An overlay destroyed from elsewhere counts as not shown, so the next load() builds a new one.
bool Banner::shown() const {
    eng::Object* o = root_.get();
    return o && !o->destroyedInHierarchy();
}

eng::Object* Banner::strip() const { return shown() ? root_->findChild("strip") : nullptr; }

bool Banner::anyShown() {
    auto& live = liveBanners();
    return std::any_of(live.begin(), live.end(), [](const Banner* b) { return b->shown(); });
}

}  // namespace ads

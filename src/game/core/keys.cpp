#include "game/core/keys.h"

#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "game/core/screens.h"

namespace game {

namespace {

bool quit = false;

// Close and back controls are known by the standard pictures they wear, or by the
// names the full-screen panels (hints, the title's dialog) give theirs.
bool isCloseOrBack(const eng::Object& o) {
    if (auto* img = o.getComponent<eng::Image>()) {
        const std::string& p = img->picture.path;
        if (p == "art/ui/close.svg" || p == "art/ui/arrow_back.svg") return true;
    }
    return o.name == "CloseButton" || o.name == "BackButton" || o.name == "CancelButton";
}

// The close or back control a player could tap now: the first, from the top, that
// is uppermost at its centre or at some point of a grid over it (as the driver's
// reachable controls are found).
eng::Object* topCloseOrBack(eng::Engine& engine) {
    const auto controls = engine.controlsInDrawOrder();
    auto topmostAt = [&](float x, float y) -> eng::Object* {
        for (auto it = controls.rbegin(); it != controls.rend(); ++it)
            if (it->second.contains(x, y)) return it->first;
        return nullptr;
    };
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        eng::Object* o = it->first;
        auto* c = o->getComponent<eng::Control>();
        if (!c || c->tap.empty() || !isCloseOrBack(*o) || !o->activeInHierarchy()) continue;
        const eng::Rect& r = it->second;
        for (int gy = 0; gy <= 6; ++gy)
            for (int gx = 0; gx <= 6; ++gx) {
                // The centre first, then the grid.
                float x = gx == 0 && gy == 0 ? r.x + r.w / 2 : r.x + r.w * gx / 7;
                float y = gx == 0 && gy == 0 ? r.y + r.h / 2 : r.y + r.h * gy / 7;
                if (x < 0 || y < 0 || x >= eng::kLogicalWidth || y >= eng::kLogicalHeight) continue;
                if (topmostAt(x, y) == o) return o;
            }
    }
    return nullptr;
}

// What a press and release on the control run, in the engine's order.
void tapLike(eng::Engine& engine, eng::Object* o) {
    auto* c = o->getComponent<eng::Control>();
    eng::ObjRef keep(o);
    engine.call(o, c->down);
    if (!keep || o->destroyedInHierarchy()) return;
    engine.call(o, c->up);
    if (keep && o->activeInHierarchy()) engine.call(o, c->tap);
}

}  // namespace

void readKeys() {
    eng::Engine& engine = eng::engine();
    if (engine.keyPressed("Escape")) {
        if (eng::Object* o = topCloseOrBack(engine)) {
            tapLike(engine, o);
        } else if (engine.activeSceneName() == "Title") {
            quit = true;
        }
    }
    if (engine.keyHeld("LeftShift") && engine.keyPressed("C")) {
        TitleManager* title = engine.activeSceneName() == "Title" ? engine.findComponent<TitleManager>() : nullptr;
        if (title && title->NewGameDialog.get()) eng::show(title->NewGameDialog);
        else eng::log().info("erase shortcut: only on the title, where New game asks first");
    }
}

bool quitAsked() { return quit; }

}  // namespace game

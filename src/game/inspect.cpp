/*
 * Builds a fresh snapshot on every call. In GameScene it covers the stage view, the selected item
 * and the views under About; in other scenes it takes all scene roots, plus the hint panel number
 * when the hint manager is found.
 */
#include "game/inspect.h"

#include "engine/engine.h"
#include "game/core/item.h"
#include "game/core/move.h"
#include "game/hints/hints.h"

namespace game {

PlayView inspectPlay() {
    PlayView v;
    auto& e = eng::engine();
    if (e.activeSceneName() == "GameScene") {
        if (Move* m = findMove()) {
            v.view = m->shownStage();
            if (eng::Object* now = m->now.get(); now && !now->destroyed()) v.visibleRoots.push_back(now);
        }
        if (Item* item = findItem()) v.selected = item->selected;
        if (eng::Object* about = e.find("About"))
            for (auto& view : about->children()) v.visibleRoots.push_back(view.get());
        return v;
    }
    v.visibleRoots = e.sceneRoots();
    if (HintManager* hints = findHintManager()) v.hint = hints->onView();
    return v;
}

}  // namespace game

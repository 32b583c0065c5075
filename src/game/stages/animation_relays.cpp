// The relays of the six animation stages: at the end of its animation a relay
// records that it was seen and moves on to where play continues. One class, one
// row of the table of moves (relayMoves()) per registered name.
#include <memory>

#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/ui.h"
#include "game/core/global.h"
#include "game/core/ids.h"
#include "game/core/move.h"
#include "game/sound/audio_manager.h"

namespace {

class AnimationRelay : public eng::Component {
public:
    explicit AnimationRelay(const RelayMove& row) : row(row) {}

    void onFirstFrame() override {
        if (row.arrivalSound) AudioManager::instance->PlaySE(static_cast<int>(Sfx::Success));
        animator = object()->getComponent<eng::Animator>();
        move = findMove();
    }

    void AnimationEnd() {
        if (ended) return;  // one end per animation stage view
        ended = true;
        if (animator) animator->removeSelf();
        for (bool Global::*f : row.flags) Global::instance->*f = true;
        if (move) move->OnMove(row.next);
    }
    void AnimationPause() {
        if (animator) animator->speed = 0;
    }
    void AnimationReStart() {
        if (animator) animator->speed = 1;
    }

private:
    const RelayMove& row;
    eng::Animator* animator = nullptr;
    Move* move = nullptr;
    bool ended = false;
};

void relayHandlers(eng::ClassBuilder<AnimationRelay>& c) {
    c.handler("AnimationEnd", &AnimationRelay::AnimationEnd);
    c.handler("AnimationPause", &AnimationRelay::AnimationPause);
    c.handler("AnimationReStart", &AnimationRelay::AnimationReStart);
}

[[maybe_unused]] const bool registered = [] {
    for (const RelayMove& row : relayMoves())
        eng::registerClass<AnimationRelay>(row.cls, &relayHandlers,
                                           [&row] { return std::make_unique<AnimationRelay>(row); });
    return true;
}();

}  // namespace

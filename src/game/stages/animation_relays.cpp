// The relays of the six animation stages: at the end of its animation a relay
// records that it was seen and moves on to where play continues.
#include <vector>

#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/ui.h"
#include "game/core/global.h"
#include "game/core/move.h"
#include "game/sound/audio_manager.h"

namespace {

class AnimationRelay : public eng::Component {
public:
    void onFirstFrame() override {
        if (arrivalSound()) AudioManager::instance->PlaySE(0);
        animator = object()->getComponent<eng::Animator>();
        move = findMove();
    }

    void AnimationEnd() {
        if (ended) return;  // one end per animation stage view
        ended = true;
        if (animator) animator->removeSelf();
        for (bool Global::*f : flags()) Global::instance->*f = true;
        if (move) move->OnMove(nextStage());
    }
    void AnimationPause() {
        if (animator) animator->speed = 0;
    }
    void AnimationReStart() {
        if (animator) animator->speed = 1;
    }

protected:
    virtual bool arrivalSound() const = 0;
    virtual std::vector<bool Global::*> flags() const = 0;
    virtual const char* nextStage() const = 0;

private:
    eng::Animator* animator = nullptr;
    Move* move = nullptr;
    bool ended = false;
};

template <class T>
void relayHandlers(eng::ClassBuilder<T>& c) {
    c.handler("AnimationEnd", &T::AnimationEnd);
    c.handler("AnimationPause", &T::AnimationPause);
    c.handler("AnimationReStart", &T::AnimationReStart);
}

}  // namespace

class DooranimationControl : public AnimationRelay {
    bool arrivalSound() const override { return true; }
    std::vector<bool Global::*> flags() const override { return {&Global::dooranima}; }
    const char* nextStage() const override { return "scene1"; }
};

class End_animationControl : public AnimationRelay {
    bool arrivalSound() const override { return true; }
    std::vector<bool Global::*> flags() const override { return {}; }
    const char* nextStage() const override { return "scene1"; }
};

class Animal_animationControl : public AnimationRelay {
    bool arrivalSound() const override { return true; }
    std::vector<bool Global::*> flags() const override { return {&Global::animalanima, &Global::from_animalanima}; }
    const char* nextStage() const override { return "room2_cb1"; }
};

class Wall_animatiionControl : public AnimationRelay {
    bool arrivalSound() const override { return true; }
    std::vector<bool Global::*> flags() const override { return {&Global::wallanima}; }
    const char* nextStage() const override { return "room4_flowerwall"; }
};

class Wo_animationControl : public AnimationRelay {
    bool arrivalSound() const override { return false; }
    std::vector<bool Global::*> flags() const override { return {}; }
    const char* nextStage() const override { return "room3_kitchen"; }
};

class Wo2_animationControl : public AnimationRelay {
    bool arrivalSound() const override { return false; }
    std::vector<bool Global::*> flags() const override { return {}; }
    const char* nextStage() const override { return "room3_kitchen"; }
};

ENG_REGISTER(DooranimationControl, c) { relayHandlers(c); }
ENG_REGISTER(End_animationControl, c) { relayHandlers(c); }
ENG_REGISTER(Animal_animationControl, c) { relayHandlers(c); }
ENG_REGISTER(Wall_animatiionControl, c) { relayHandlers(c); }
ENG_REGISTER(Wo_animationControl, c) { relayHandlers(c); }
ENG_REGISTER(Wo2_animationControl, c) { relayHandlers(c); }

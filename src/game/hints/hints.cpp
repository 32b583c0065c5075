#include "game/hints/hints.h"

#include <array>

#include "ads/rewarded_video.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "game/core/global.h"
#include "game/core/ids.h"
#include "game/hints/ad_manager.h"
#include "game/sound/audio_manager.h"

// ---- play screen: the hint button ----------------------------------------------------

void HintbuttonManager::Onclick_hintbutton() {
    eng::engine().loadScene("Hint_okScene");
    // The video is kept loaded by the ad manager; nothing is asked of it here.
    if (AudioManager::instance) AudioManager::instance->StopSE();
}

ENG_REGISTER(HintbuttonManager, c) { c.handler("Onclick_hintbutton", &HintbuttonManager::Onclick_hintbutton); }

// ---- confirmation screen -------------------------------------------------------------

void Hint_okManager::Onclick_okbutton() {
    // Shown without asking whether it is ready: a video that is not there is the ad
    // platform's to explain. The reward opens the hint screen (the ad manager).
    if (AdMobManager::instance && AdMobManager::instance->rewardBasedVideo)
        AdMobManager::instance->rewardBasedVideo->show();
}

void Hint_okManager::Backbutton() { eng::engine().loadScene("GameScene"); }

ENG_REGISTER(Hint_okManager, c) {
    c.handler("Onclick_okbutton", &Hint_okManager::Onclick_okbutton);
    c.handler("Backbutton", &Hint_okManager::Backbutton);
}

// ---- hint screen ---------------------------------------------------------------------

namespace {

// When the step of panel N (index N-1) is done. The conditions are independent of
// one another; the panel on view is simply the first one whose step is still open.
using Done = bool (*)(const Global&);
const std::array<Done, HintManager::kPanels - 1> kDone = {
    [](const Global& g) { return g.found(items::PondKey); },                              // brass key from the shed wall
    [](const Global& g) { return g.found(items::BucketNoHandle); },                       // bucket from the chest
    [](const Global& g) { return g.found(items::BucketHandle); },                         // handle from under the soil
    [](const Global& g) { return g.flower_bloomed; },                                     // the flower bed watered
    [](const Global& g) { return g.found(items::PictureHook); },                          // hook from the letter box
    [](const Global& g) { return g.found(items::Honey); },                                // honey behind the picture
    [](const Global& g) { return g.cb1num_ok; },                                          // cabinet lever lock
    [](const Global& g) { return g.found(items::Cheese); },                               // cheese from the clock box
    [](const Global& g) { return g.found(items::BottleOpener); },                         // opener from the rabbit
    [](const Global& g) { return g.found(items::Fish); },                                 // fish from the freezer
    [](const Global& g) { return g.used(items::Juice); },                                 // juice given to the woman
    [](const Global& g) { return g.open_ybox; },                                          // yellow box
    [](const Global& g) { return g.used(items::IronKey) && g.used(items::DoorHandle); },  // lid key and door handle
    [](const Global& g) { return g.found(items::BlueGem); },                              // blue gem
    [](const Global& g) { return g.found(items::RedGem); },                               // red gem
    [](const Global& g) { return g.used(items::RedGem); },                                // red gem set in room 6
    [](const Global& g) { return g.animalanima; },                                        // the animals let out
    [](const Global& g) { return g.found(items::PinkFlower); },                           // pink flower
    [](const Global& g) { return g.wallanima; },                                          // the flower wall opened
    [](const Global& g) { return g.used(items::Matches); },                               // the fires lit
    [](const Global& g) { return g.s1button_ok; },                                        // the symbol plate
};

// The panels in their declaration order, for walking them by number.
using PanelField = eng::ObjRef HintManager::*;
const std::array<PanelField, HintManager::kPanels> kPanelFields = {
    &HintManager::hint1,  &HintManager::hint2,  &HintManager::hint3,  &HintManager::hint4,  &HintManager::hint5,
    &HintManager::hint6,  &HintManager::hint7,  &HintManager::hint8,  &HintManager::hint9,  &HintManager::hint10,
    &HintManager::hint11, &HintManager::hint12, &HintManager::hint13, &HintManager::hint14, &HintManager::hint15,
    &HintManager::hint16, &HintManager::hint17, &HintManager::hint18, &HintManager::hint19, &HintManager::hint20,
    &HintManager::hint21, &HintManager::hint22};

}  // namespace

eng::Object* HintManager::panel(int n) const {
    if (n < 1 || n > kPanels) return nullptr;
    return (this->*kPanelFields[n - 1]).get();
}

void HintManager::onFirstFrame() {
    for (int n = 1; n <= kPanels; ++n) eng::show(this->*kPanelFields[n - 1]);
    // The removal of this frame follows in onFrame, before anything is drawn.
}

void HintManager::onFrame() { removeDone(); }

void HintManager::removeDone() {
    const Global* g = Global::instance;
    if (!g) return;
    for (int n = 1; n < kPanels; ++n)
        if (kDone[n - 1](*g)) eng::remove(this->*kPanelFields[n - 1]);  // removing twice is harmless
}

int HintManager::onView() const {
    for (int n = 1; n <= kPanels; ++n) {
        const eng::Object* o = panel(n);
        if (o && !o->destroyed() && o->activeInHierarchy()) return n;
    }
    return 0;
}

void HintManager::Closebutton() { eng::engine().loadScene("GameScene"); }

HintManager* findHintManager() {
    if (!eng::Engine::current() || eng::engine().activeSceneName() != "HintScene") return nullptr;
    // The hint scene's manager lives on the scene object of that name.
    eng::Object* o = eng::engine().find("HintManager");
    return o ? o->getComponent<HintManager>() : nullptr;
}

ENG_REGISTER(HintManager, c) {
    c.field("hint1", &HintManager::hint1);
    c.field("hint2", &HintManager::hint2);
    c.field("hint3", &HintManager::hint3);
    c.field("hint4", &HintManager::hint4);
    c.field("hint5", &HintManager::hint5);
    c.field("hint6", &HintManager::hint6);
    c.field("hint7", &HintManager::hint7);
    c.field("hint8", &HintManager::hint8);
    c.field("hint9", &HintManager::hint9);
    c.field("hint10", &HintManager::hint10);
    c.field("hint11", &HintManager::hint11);
    c.field("hint12", &HintManager::hint12);
    c.field("hint13", &HintManager::hint13);
    c.field("hint14", &HintManager::hint14);
    c.field("hint15", &HintManager::hint15);
    c.field("hint16", &HintManager::hint16);
    c.field("hint17", &HintManager::hint17);
    c.field("hint18", &HintManager::hint18);
    c.field("hint19", &HintManager::hint19);
    c.field("hint20", &HintManager::hint20);
    c.field("hint21", &HintManager::hint21);
    c.field("hint22", &HintManager::hint22);
    c.handler("Closebutton", &HintManager::Closebutton);
}

/*
 * Fades the splash picture before loading the scene named in its data, starts or resumes play from
 * the title, and leaves play for the end screen. Splash counts its alpha in onFrame and paints it
 * in onGui, while a timer turns the fade around. The title's and the end button's handlers use the
 * sound player, and a new game also Global, without a null check, so those must exist before a
 * tap; the ad manager may be absent.
 */
#include "game/core/screens.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "game/core/global.h"
#include "game/core/settings.h"
#include "game/hints/ad_manager.h"
#include "game/core/ids.h"
#include "game/sound/audio_manager.h"

// ---- Splash ----------------------------------------------------------------------

void Splash::onCreate() {
    image = object()->getComponent<eng::Image>();
    if (auto* img = image.get()) {
        color = img->color;
        color.a = 0;
        img->setColor(color);
        alpha = 0;
    }
    // Fades need positive times; a broken splash goes straight on.
    if (!(secondsIN > 0) || !(secondsOUT > 0)) {
        eng::log().error("Splash: secondsIN and secondsOUT must be greater than 0 (got " +
                         std::to_string(secondsIN) + ", " + std::to_string(secondsOUT) + ")");
        valid = false;
    }
}

void Splash::onFirstFrame() {
    if (!valid) {
        // Keeps onFrame from running the fade and loading the scene a second time.
        leaving = true;
        eng::engine().loadScene(sceneName);
        return;
    }
    // Alpha per second: 2 seconds of fade give 0.5.
    variationIN = 1 / secondsIN;
    variationOUT = 1 / secondsOUT;
    // Alpha keeps rising through the delay and is not capped. With all three times at 1 it is near
    // 2 when FadeOut runs, so the way down takes about 2 seconds, the first of them above 1.
    eng::engine().invoke(this, secondsIN + delay, [this] { FadeOut(); });
}

void Splash::onFrame() {
    if (leaving) return;
    // Alpha is summed in double: float drift would cost a frame at the end of the fade.
    double dt = eng::engine().deltaTime();
    if (fadeIn) {
        alpha += variationIN * dt;
    } else {
        alpha -= variationOUT * dt;
        if (alpha <= 1e-6) {
            leaving = true;
            eng::engine().loadScene(sceneName);
        }
    }
}

void Splash::onGui() {
    color.a = float(alpha);
    if (auto* img = image.get()) img->setColor(color);
}

void Splash::FadeOut() { fadeIn = false; }

ENG_REGISTER(Splash, c) {
    c.field("secondsIN", &Splash::secondsIN);
    c.field("secondsOUT", &Splash::secondsOUT);
    c.field("delay", &Splash::delay);
    c.field("sceneName", &Splash::sceneName);
    c.handler("FadeOut", &Splash::FadeOut);
}

// ---- Title -----------------------------------------------------------------------

void TitleManager::onCreate() {
    // Read once here; PushStartButton later relies on this value and not on the store.
    saved = save::readStageName("presentScene", "") != "";
    eng::setShown(LoadBtn, saved);
    eng::hide(NewGameDialog);
}

// New game sits right above Continue: over a saved game it asks first, silently,
// like the title's other openers.
void TitleManager::PushStartButton() {
    // In a scene without the dialog, a new game starts at once even over a save.
    if (saved && NewGameDialog.get()) {
        eng::show(NewGameDialog);
        return;
    }
    StartNewGame();
}

void TitleManager::ConfirmNewGame() { StartNewGame(); }

void TitleManager::CancelNewGame() { eng::hide(NewGameDialog); }

void TitleManager::StartNewGame() {
    // Erased before the play scene loads, so that it starts from the cleared state.
    Global::instance->SaveDataDelete();
    AudioManager::instance->PlayBGM(0);
    AudioManager::instance->PlaySE(int(Sfx::Success));
    eng::engine().loadScene("GameScene");
}

// Leaves the saved state alone for the play scene to pick up.
void TitleManager::OnLoadBtn() {
    AudioManager::instance->PlayBGM(0);
    if (AdMobManager::instance) AdMobManager::instance->RequestBanner();
    eng::engine().loadScene("GameScene");
}

ENG_REGISTER(TitleManager, c) {
    c.field("LoadBtn", &TitleManager::LoadBtn);
    c.field("NewGameDialog", &TitleManager::NewGameDialog);
    c.handler("PushStartButton", &TitleManager::PushStartButton);
    c.handler("OnLoadBtn", &TitleManager::OnLoadBtn);
    c.handler("ConfirmNewGame", &TitleManager::ConfirmNewGame);
    c.handler("CancelNewGame", &TitleManager::CancelNewGame);
}

// ---- End -------------------------------------------------------------------------

void EndManager::onCreate() { url = settings::storePageUrl(); }

void EndManager::Onclick_link() {
    if (!eng::engine().platform().openUrl(url)) eng::log().error("cannot open " + url);
}

ENG_REGISTER(EndManager, c) { c.handler("Onclick_link", &EndManager::Onclick_link); }

void Scene2_afterManager::Onclick_endbutton() {
    AudioManager::instance->PlaySE(int(Sfx::Success));
    // The ad manager owns the banner and survives scene loads, so the banner would not go away
    // with this scene.
    if (AdMobManager::instance) AdMobManager::instance->DestroyBanner();
    eng::engine().loadScene("EndScene");
}

ENG_REGISTER(Scene2_afterManager, c) { c.handler("Onclick_endbutton", &Scene2_afterManager::Onclick_endbutton); }

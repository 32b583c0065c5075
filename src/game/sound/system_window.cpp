/*
 * Works directly on the AudioManager's state and keeps no copy of the switches. onFirstFrame
 * brings the pictures and slider in line with the player, the handlers change the player and
 * repaint, and OnClose stores both switches for AudioManager::onCreate to read at its next
 * creation. The volume goes to the music channel only and is not stored here. SwitchLabel reads
 * the same switches on every onGui, so the window never has to notify it.
 */
#include "game/sound/system_window.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "game/core/settings.h"
#include "game/sound/audio_manager.h"

namespace {

eng::AudioChannel* musicChannel() {
    // Null when there is no player or no channel, so callers test the result before using it.
    return AudioManager::instance ? AudioManager::instance->bgmSource.get() : nullptr;
}

void showSwitch(const eng::CompRef<eng::Image>& image, bool on, const eng::Picture& onPic, const eng::Picture& offPic) {
    if (auto* img = image.get()) img->setPicture(on ? onPic : offPic);
}

}  // namespace

void SystemWindow::onCreate() { url = settings::privacyPolicyUrl(); }

void SystemWindow::onFirstFrame() {
    AudioManager* audio = AudioManager::instance;
    // Without a player both switches show as on, matching the player's own defaults.
    showSwitch(se_bg, !audio || audio->se, se_on, se_off);
    showSwitch(bgm_bg, !audio || audio->bgm, bgm_on, bgm_off);
    // The slider starts from the channel's present volume, so opening the settings does not show a
    // level other than the one in use.
    if (auto* s = slider.get())
        if (auto* music = musicChannel()) s->setValue(music->volume);
    eng::hide(howtoplay);
    // Whether the window itself starts open is the scene's choice.
}

void SystemWindow::OnOpen() { eng::show(system); }

void SystemWindow::OnClose() {
    // The panel closes even without a player; the stored switches then stay as they were.
    eng::hide(system);
    // Written, not flushed: the next save point makes them durable.
    if (AudioManager* audio = AudioManager::instance) {
        auto& store = eng::engine().store();
        store.setInt("se", audio->se ? 1 : 0);
        store.setInt("bgm", audio->bgm ? 1 : 0);
    }
}

void SystemWindow::OnSE() {
    AudioManager* audio = AudioManager::instance;
    if (!audio) return;
    // An effect already sounding plays to its end.
    audio->se = !audio->se;
    showSwitch(se_bg, audio->se, se_on, se_off);
}

void SystemWindow::OnBGM() {
    AudioManager* audio = AudioManager::instance;
    if (!audio) return;
    if (audio->bgm) {
        audio->bgm = false;
        // Stopping the channel also lets a later PlayBGM start the piece, since that call returns
        // while music is playing.
        if (auto* music = musicChannel()) music->stop();
        showSwitch(bgm_bg, false, bgm_on, bgm_off);
    } else {
        // The switch must be on before PlayBGM below, which returns at once while it is off.
        audio->bgm = true;
        showSwitch(bgm_bg, true, bgm_on, bgm_off);
        // Elsewhere the music waits for the next PlayBGM (leaving the title).
        if (eng::engine().activeSceneName() == "GameScene") audio->PlayBGM(0);
    }
}

void SystemWindow::OnVolumeBGM() {
    auto* s = slider.get();
    auto* music = musicChannel();
    // This does not depend on the bgm switch, so the volume can be set while music is off.
    if (s && music) music->setVolume(s->value);
}

void SystemWindow::Howtobutton() { eng::show(howtoplay); }

void SystemWindow::Howto_closebutton() { eng::hide(howtoplay); }

void SystemWindow::Onclick_link() {
    if (!eng::engine().platform().openUrl(url)) eng::log().error("cannot open " + url);
}

ENG_REGISTER(SystemWindow, c) {
    c.field("system", &SystemWindow::system);
    c.field("se_bg", &SystemWindow::se_bg);
    c.field("se_on", &SystemWindow::se_on);
    c.field("se_off", &SystemWindow::se_off);
    c.field("bgm_bg", &SystemWindow::bgm_bg);
    c.field("bgm_on", &SystemWindow::bgm_on);
    c.field("bgm_off", &SystemWindow::bgm_off);
    c.field("slider", &SystemWindow::slider);
    c.field("howtoplay", &SystemWindow::howtoplay);
    c.field("url", &SystemWindow::url);
    c.handler("OnOpen", &SystemWindow::OnOpen);
    c.handler("OnClose", &SystemWindow::OnClose);
    c.handler("OnSE", &SystemWindow::OnSE);
    c.handler("OnBGM", &SystemWindow::OnBGM);
    c.handler("OnVolumeBGM", &SystemWindow::OnVolumeBGM);
    c.handler("Howtobutton", &SystemWindow::Howtobutton);
    c.handler("Howto_closebutton", &SystemWindow::Howto_closebutton);
    c.handler("Onclick_link", &SystemWindow::Onclick_link);
}

// ---- SwitchLabel -----------------------------------------------------------------

namespace {
const eng::CodeTextKey kOn("settings.on"), kOff("settings.off");
}  // namespace

void SwitchLabel::onCreate() {
    text = object()->getComponent<eng::Text>();
    if (!text) eng::log().error("SwitchLabel on " + object()->name + " needs a text label");
    // A wrong name is only logged: refresh tests for "bgm" alone, so a label set to "music" would
    // follow the effects switch.
    if (which != "se" && which != "bgm")
        eng::log().error("SwitchLabel on " + object()->name + ": \"which\" must be se or bgm, not " + which);
    refresh();
}

void SwitchLabel::onGui() { refresh(); }

void SwitchLabel::refresh() {
    AudioManager* audio = AudioManager::instance;
    // If the player does not exist yet when the label is created, the text is left alone and a
    // later onGui fills it in.
    if (!text || !audio) return;
    bool on = which == "bgm" ? audio->bgm : audio->se;
    text->setText(eng::engine().text(on ? kOn : kOff));
}

ENG_REGISTER(SwitchLabel, c) { c.field("which", &SwitchLabel::which); }

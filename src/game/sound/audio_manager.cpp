/*
 * Plays numbered effects and music on two channels, with one on/off switch for effects and one for
 * music. onCreate claims the shared instance, loads the stored switches and preloads the clips;
 * the settings window later flips the same switches through that instance.
 */
#include "game/sound/audio_manager.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "game/core/singleton.h"

AudioManager* AudioManager::instance = nullptr;

void AudioManager::onCreate() {
    // A player that does not win the instance stops here, so it neither reads the store nor
    // preloads.
    if (!becomeSingleton(instance, this)) return;
    // Only a stored 0 switches a sound off; absent or any other value leaves it on.
    auto& store = eng::engine().store();
    if (store.getInt("se", -1) == 0) se = false;
    if (store.getInt("bgm", -1) == 0) bgm = false;
    for (auto& c : clip) eng::engine().platform().audio().preload(c);
    for (auto& c : clip_bgm) eng::engine().platform().audio().preload(c);
}

AudioManager::~AudioManager() {
    // Another player's destruction must not clear the pointer to the live one.
    if (instance == this) instance = nullptr;
}

void AudioManager::PlaySE(int soundNumber) {
    if (!se) return;
    // With four clips, 0 to 3 pass and 4 is logged instead of reading past the end.
    if (soundNumber < 0 || soundNumber >= int(clip.size())) {
        eng::log().error("no sound effect " + std::to_string(soundNumber));
        return;
    }
    if (auto* ch = seSource.get()) ch->playOneShot(clip[soundNumber]);
}

void AudioManager::StopSE() {
    // With effects off, one still sounding from before the switch is left to finish.
    if (!se) return;
    if (auto* ch = seSource.get()) ch->stop();
}

void AudioManager::PlayBGM(int soundNumber) {
    auto* ch = bgmSource.get();
    // Running music is never restarted, so repeated calls are harmless, but a different number is
    // also ignored until the channel stops.
    if (!bgm || !ch || ch->isPlaying()) return;
    if (soundNumber < 0 || soundNumber >= int(clip_bgm.size())) {
        eng::log().error("no music " + std::to_string(soundNumber));
        return;
    }
    ch->setClip(clip_bgm[soundNumber]);
    ch->play();
}

void AudioManager::StopBGM() {
    if (auto* ch = bgmSource.get()) ch->stop();
}

void AudioManager::SetVolume(float vol) {
    if (auto* ch = bgmSource.get()) ch->setVolume(vol);
}

ENG_REGISTER(AudioManager, c) {
    c.field("bgmSource", &AudioManager::bgmSource);
    c.field("seSource", &AudioManager::seSource);
    c.field("clip", &AudioManager::clip);
    c.field("clip_bgm", &AudioManager::clip_bgm);
    c.field("se", &AudioManager::se);
    c.field("bgm", &AudioManager::bgm);
    c.handler("PlaySE", &AudioManager::PlaySE);
    c.handler("StopSE", &AudioManager::StopSE);
    c.handler("PlayBGM", &AudioManager::PlayBGM);
    c.handler("StopBGM", &AudioManager::StopBGM);
}

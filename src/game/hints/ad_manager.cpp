/*
 * Keeps one ad manager alive across scenes and a reward video on request. The copy in charge takes
 * its ad ids at creation, then on its first frame subscribes to the shared video and asks for the
 * first load. From there the events drive it: a closed video asks for the next, a failed load
 * waits for the network and tries again, and a reward opens the hint scene.
 */
#include "game/hints/ad_manager.h"

#include "ads/request.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "game/core/singleton.h"
#include "game/core/settings.h"

AdMobManager* AdMobManager::instance = nullptr;

void AdMobManager::onCreate() {
    if (!becomeSingleton(instance, this)) return;  // the first one stays in charge
    inCharge = true;
    android_BannerID = settings::bannerUnitId();
    android_RewardID = settings::rewardUnitId();
    deviceID1 = "";
}

// The video object is shared and its callbacks hold `this`, so they must be taken off before this
// object goes. A later copy leaves `instance` alone.
AdMobManager::~AdMobManager() {
    if (rewardBasedVideo)
        for (int id : subscriptions) rewardBasedVideo->off(id);
    if (instance == this) instance = nullptr;
}

void AdMobManager::onFirstFrame() {
    // A later copy must not subscribe, or each event would be handled twice.
    if (!inCharge) return;
    rewardBasedVideo = &ads::RewardedVideo::shared();
    using E = ads::Event;
    auto sub = [this](E e, void (AdMobManager::*fn)(const ads::EventArgs&)) {
        subscriptions.push_back(rewardBasedVideo->on(e, [this, fn](const ads::EventArgs& a) { (this->*fn)(a); }));
    };
    sub(E::Loaded, &AdMobManager::HandleRewardBasedVideoLoaded);
    sub(E::FailedToLoad, &AdMobManager::HandleRewardBasedVideoFailedToLoad);
    sub(E::Opening, &AdMobManager::HandleRewardBasedVideoOpened);
    sub(E::Started, &AdMobManager::HandleRewardBasedVideoStarted);
    sub(E::Rewarded, &AdMobManager::HandleRewardBasedVideoRewarded);
    sub(E::Closed, &AdMobManager::HandleRewardBasedVideoClosed);
    sub(E::LeftApplication, &AdMobManager::HandleRewardBasedVideoLeftApplication);
    RequestRewardBasedVideo();
}

void AdMobManager::RequestRewardBasedVideo() {
    ads::Request request = ads::RequestBuilder().addTestDevice("SIMULATOR").build();
    rewardBasedVideo->load(request, android_RewardID);
}

// Assigning frees the previous banner object, so at most one is held.
void AdMobManager::RequestBanner() {
    bannerView = std::make_unique<ads::Banner>(android_BannerID, ads::BannerSize::FullWidth, ads::BannerPosition::Bottom);
    ads::Request request = ads::RequestBuilder().addTestDevice("SIMULATOR").addTestDevice(deviceID1).build();
    bannerView->load(request);
}

void AdMobManager::DestroyBanner() {
    if (bannerView) bannerView->destroy();
}

void AdMobManager::HandleRewardBasedVideoFailedToLoad(const ads::EventArgs&) { _waitConnectReward(); }

void AdMobManager::HandleRewardBasedVideoRewarded(const ads::EventArgs&) { eng::engine().loadScene("HintScene"); }

void AdMobManager::HandleRewardBasedVideoClosed(const ads::EventArgs&) { RequestRewardBasedVideo(); }

// Waits a second at a time until the network is back, then asks for a new video.
// Every failure starts its own routine.
void AdMobManager::_waitConnectReward() {
    // Held by pointer so the routine can change it between calls. A failure at 0 s with the
    // network back by 1.5 s is checked at about 1 s and 2 s, then requests once and ends.
    auto waited = std::make_shared<bool>(false);
    eng::engine().startRoutine(this, [this, waited]() -> double {
        if (!*waited) {
            *waited = true;
            return 1.0;
        }
        if (eng::engine().platform().networkStatus() == eng::NetworkStatus::NotReachable) return 1.0;
        RequestRewardBasedVideo();
        return -1;
    });
}

ENG_REGISTER(AdMobManager, c) {
    c.handler("RequestBanner", &AdMobManager::RequestBanner);
    c.handler("DestroyBanner", &AdMobManager::DestroyBanner);
}

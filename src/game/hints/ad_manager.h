// AdMobManager: the game's one owner of advertising. Keeps one rewarded video loaded
// for the hint flow, opens the hint screen on its reward, waits for the network and
// retries when a load fails, and puts up the bottom banner for a continued game.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ads/banner.h"
#include "ads/rewarded_video.h"
#include "engine/object.h"

class AdMobManager : public eng::Component {
public:
    static AdMobManager* instance;

    std::string android_BannerID;
    std::string android_RewardID;
    ads::RewardedVideo* rewardBasedVideo = nullptr;
    std::string deviceID1;
    std::unique_ptr<ads::Banner> bannerView;

    void onCreate() override;
    void onFirstFrame() override;
    ~AdMobManager() override;

    void RequestBanner();
    void DestroyBanner();

    void HandleRewardBasedVideoLoaded(const ads::EventArgs&) {}
    void HandleRewardBasedVideoFailedToLoad(const ads::EventArgs&);
    void HandleRewardBasedVideoOpened(const ads::EventArgs&) {}
    void HandleRewardBasedVideoStarted(const ads::EventArgs&) {}
    void HandleRewardBasedVideoRewarded(const ads::EventArgs&);
    void HandleRewardBasedVideoClosed(const ads::EventArgs&);
    void HandleRewardBasedVideoLeftApplication(const ads::EventArgs&) {}

private:
    void RequestRewardBasedVideo();
    void _waitConnectReward();
    bool inCharge = false;
    std::vector<int> subscriptions;
};

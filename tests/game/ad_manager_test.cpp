// The ad manager over the simulated platform: one subscriber per event, a waiting
// routine per failure, a new video after every close.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ads/rewarded_video.h"
#include "ads/simulator.h"
#include "engine/engine.h"
#include "game/hints/ad_manager.h"
#include "platform/headless/headless_platform.h"

namespace fs = std::filesystem;

namespace {

struct AdManagerTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("ge_admob_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<plat::HeadlessPlatform> platform;
    std::unique_ptr<eng::Engine> engine;

    void SetUp() override {
        ads::Simulator::reset();
        fs::remove_all(dir);
        fs::create_directories(dir / "assets/scenes");
        std::ofstream(dir / "assets/scenes/Boot.json") << R"({"name": "Boot", "objects": [
            {"name": "Global", "components": [{"class": "Global"}]},
            {"name": "AdMobManager", "components": [{"class": "AdMobManager"}]}]})";
        platform = std::make_unique<plat::HeadlessPlatform>((dir / "assets").string(), "en");
        engine = std::make_unique<eng::Engine>(*platform, eng::Engine::Options{(dir / "assets").string(),
                                                                                (dir / "save.db").string()});
        ASSERT_TRUE(engine->startScene("Boot"));
    }
    void TearDown() override {
        engine.reset();
        ads::Simulator::reset();
        fs::remove_all(dir);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->frame();
    }
    ads::RewardedVideo& video() { return ads::RewardedVideo::shared(); }
};

TEST_F(AdManagerTest, ASecondManagerRemovesItselfAndNothingIsSubscribedTwice) {
    frames(2);
    AdMobManager* first = AdMobManager::instance;
    engine->loadScene("Boot");
    frames(3);
    EXPECT_EQ(AdMobManager::instance, first);
    using E = ads::Event;
    for (E e : {E::Loaded, E::FailedToLoad, E::Opening, E::Started, E::Rewarded, E::Closed, E::LeftApplication})
        EXPECT_EQ(video().subscriberCount(e), 1u) << ads::eventName(e);
    EXPECT_EQ(video().requestCount(), 1) << "only the first manager asks for a video";
}

TEST_F(AdManagerTest, EachFailureWaitsOnItsOwnAndEachAsksOnceTheNetworkIsBack) {
    platform->setNetwork(eng::NetworkStatus::NotReachable);
    frames(2);  // first frame asks, the next fails
    EXPECT_EQ(video().requestCount(), 1);
    EXPECT_EQ(engine->routineCount(), 1u);
    AdMobManager::instance->HandleRewardBasedVideoFailedToLoad({});  // a second failure
    EXPECT_EQ(engine->routineCount(), 2u);
    frames(90);
    EXPECT_EQ(video().requestCount(), 1) << "no request while the network is down";
    platform->setNetwork(eng::NetworkStatus::Carrier);
    frames(31);
    EXPECT_EQ(video().requestCount(), 3) << "each routine makes its own request";
    EXPECT_EQ(engine->routineCount(), 0u);
}

TEST_F(AdManagerTest, TheCloseAfterARewardAsksForTheNextVideo) {
    frames(20);
    ASSERT_TRUE(video().ready());
    video().show();
    frames(2);
    ASSERT_TRUE(ads::Simulator::watchToEnd());
    frames(2);
    EXPECT_EQ(video().requestCount(), 2);
    // A close before the reward asks again too.
    frames(20);
    ASSERT_TRUE(video().ready());
    video().show();
    frames(2);
    ASSERT_TRUE(ads::Simulator::closeEarly());
    frames(2);
    EXPECT_EQ(video().requestCount(), 3);
}

}  // namespace

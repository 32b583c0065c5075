// The ad manager over the simulated platform, judged by what the player and the ad
// platform see: the hint screen after a watched video and only then, the requests
// made, and the banner.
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

// Each test boots a small game of its own: a scratch asset folder with a Boot scene that holds the
// manager, a headless platform and an engine over both. The simulator is reached through static
// calls, so its state is shared between tests and has to be reset around each one.
struct AdManagerTest : ::testing::Test {
    // The process id and the test name keep tests that run side by side out of each other's
    // folders.
    fs::path dir = fs::temp_directory_path() / ("ge_admob_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<plat::HeadlessPlatform> platform;
    // Declared after the platform it is built on, so it is destroyed first.
    std::unique_ptr<eng::Engine> engine;

    void SetUp() override {
        ads::Simulator::reset();
        // Clears what an aborted run with the same process id and test name may have left.
        fs::remove_all(dir);
        fs::create_directories(dir / "assets/scenes");
        std::ofstream(dir / "assets/scenes/Boot.json") << R"({"name": "Boot", "objects": [
            {"name": "Global", "components": [{"class": "Global"}]},
            {"name": "AdMobManager", "components": [{"class": "AdMobManager"}]}]})";
        std::ofstream(dir / "assets/scenes/HintScene.json") << R"({"name": "HintScene", "objects": [
            {"name": "Hint"}]})";
        platform = std::make_unique<plat::HeadlessPlatform>((dir / "assets").string(), "en");
        engine = std::make_unique<eng::Engine>(*platform, eng::Engine::Options{(dir / "assets").string(),
                                                                                (dir / "save.db").string()});
        ASSERT_TRUE(engine->startScene("Boot"));
    }
    void TearDown() override {
        // The engine goes before the folder, since its save file lies in there. Each step also
        // works a second time, which matters because a test calls TearDown itself and the
        // framework calls it again at the end.
        engine.reset();
        ads::Simulator::reset();
        fs::remove_all(dir);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->frame();
    }
    // Counts 30 frames to the second; the added half rounds to the nearest frame, so 1.1 s gives
    // 33.
    void seconds(double s) { frames(int(s * 30 + 0.5)); }
    ads::RewardedVideo& video() { return ads::RewardedVideo::shared(); }
    int requests() { return ads::Simulator::requestCount(); }
    // Checks for the object as well as the name, so the scene must have been built and not just
    // named.
    bool hintShown() { return engine->activeSceneName() == "HintScene" && engine->find("Hint"); }
    // Waits for the video to load and puts it on show.
    void showVideo() {
        seconds(1);
        // A failed assertion here leaves only this helper; the calling test runs on.
        ASSERT_EQ(ads::Simulator::videoState(), "ready");
        video().show();
        frames(2);
        ASSERT_EQ(ads::Simulator::videoState(), "showing");
    }
};

TEST_F(AdManagerTest, OnlyAVideoWatchedToItsEndOpensTheHintScreenAndEachCloseAsksForTheNext) {
    struct Case { const char* what; bool (*end)(); bool hint; };
    const Case cases[] = {
        {"watched to the end", &ads::Simulator::watchToEnd, true},
        {"closed early", &ads::Simulator::closeEarly, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a fresh boot, as the request counts below are absolute: 1 from the
        // boot, 2 after the close.
        TearDown();
        SetUp();
        showVideo();
        EXPECT_EQ(requests(), 1);
        EXPECT_FALSE(hintShown()) << "not while the video plays";
        ASSERT_TRUE(c.end());
        frames(3);
        EXPECT_EQ(hintShown(), c.hint);
        EXPECT_EQ(requests(), 2) << "one new request after the close";
        seconds(1);
        EXPECT_EQ(ads::Simulator::videoState(), "ready") << "the next video is there for the next hint";
        EXPECT_EQ(requests(), 2);
    }
}

TEST_F(AdManagerTest, ASecondManagerLeavesTheFirstInChargeSoAVideoCountsOnce) {
    frames(2);
    AdMobManager* first = AdMobManager::instance;
    // Builds the Boot objects again, a second manager among them.
    engine->loadScene("Boot");
    frames(3);
    EXPECT_EQ(AdMobManager::instance, first);
    EXPECT_EQ(requests(), 1) << "only the first manager asks for a video";
    showVideo();
    ASSERT_TRUE(ads::Simulator::watchToEnd());
    frames(3);
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(requests(), 2) << "one close, one request: nothing hears the video twice";
}

TEST_F(AdManagerTest, EachFailedLoadAsksOnceTheNetworkIsBackAndNotBefore) {
    // Set before any frame runs, so the very first request already meets a dead network.
    platform->setNetwork(eng::NetworkStatus::NotReachable);
    frames(2);  // the first frame asks, the next fails
    EXPECT_EQ(ads::Simulator::videoState(), "waiting");
    EXPECT_EQ(requests(), 1);
    // Two failures are now waiting on one request made, hence 1 + 2 = 3 once the network returns.
    AdMobManager::instance->HandleRewardBasedVideoFailedToLoad({});  // the platform reports a second failure
    seconds(3);
    EXPECT_EQ(requests(), 1) << "no request while the network is down";
    platform->setNetwork(eng::NetworkStatus::Carrier);
    seconds(1.1);
    EXPECT_EQ(requests(), 3) << "each failure makes its own request";
    seconds(3);
    EXPECT_EQ(requests(), 3) << "and then waits no more";
    EXPECT_EQ(ads::Simulator::videoState(), "ready");
    EXPECT_FALSE(hintShown()) << "a load is no reward";
}

TEST_F(AdManagerTest, TheBannerStandsAtTheBottomUntilDestroyed) {
    frames(2);
    EXPECT_FALSE(ads::Simulator::bannerShown()) << "no banner until it is asked for";
    AdMobManager::instance->RequestBanner();
    frames(2);
    ASSERT_TRUE(ads::Simulator::bannerShown());
    ASSERT_NE(AdMobManager::instance->bannerView, nullptr);
    eng::Rect r = AdMobManager::instance->bannerView->rect();
    // The bottom edge, top plus height, must match the screen height exactly; y grows downwards.
    EXPECT_EQ(r.y + r.h, float(eng::kLogicalHeight));
    EXPECT_EQ(r.w, float(eng::kLogicalWidth));
    AdMobManager::instance->DestroyBanner();
    frames(2);
    EXPECT_FALSE(ads::Simulator::bannerShown());
    AdMobManager::instance->DestroyBanner();  // twice is harmless
    EXPECT_FALSE(ads::Simulator::bannerShown());
}

}  // namespace

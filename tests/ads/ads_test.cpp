// The simulated ad platform, run on a real engine over a small fake platform
// (virtual clock at 30 frames per second, settable network, scripted pointer input).
#include <gtest/gtest.h>

#include "support/fake_platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "ads/ads.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/ui.h"

namespace fs = std::filesystem;
using ads::Event;

namespace {

// Has the accepted form, 16 digits, a slash and 10 digits, so a load that uses it fails only for a
// reason the test sets up itself.
constexpr const char* kUnit = "sim-app-pub-1234567890123456/0987654321";
// One step of the virtual clock. Events land on frame boundaries, so the time margins below are
// given as multiples of it.
constexpr double kFrame = 1.0 / 30;

using FakePlatform = enginetest::FakePlatform;

// Counts the taps that reach the game's own scene, which shows whether an overlay let one through.
class TapProbe : public eng::Component {
public:
    // Static because a scene load brings in another probe object: the count has to go on across
    // it. SetUp puts it back to zero for each test.
    static int hits;
    void Hit() { ++hits; }
};
int TapProbe::hits = 0;

}  // namespace

// The scene text names the class and its handler as strings, "TapProbe" and "TapProbe.Hit", so
// both must be registered under exactly these names before a scene is loaded.
ENG_REGISTER(TapProbe, c) { c.handler("Hit", &TapProbe::Hit); }

namespace {

// One delivered event with the surroundings copied inside the handler. Clock, frame number and
// video state may all have moved on by the time the test body looks at them.
struct Seen {
    Event event;
    ads::EventArgs args;
    // True when the handler ran inside engine->frame(), as tracked by frames(); TearDown requires
    // it of the recorded events.
    bool inFrame;
    uint64_t frame;
    double time;
    std::string state;  // the video's state as the handler saw it
};

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // engine reads it.
    std::ofstream(p) << text;
}

// A scene with one probe that covers the whole 720 x 1280 screen, so a tap anywhere hits it unless
// something lies above. The name is pasted into the JSON unescaped and must therefore be plain
// text.
std::string sceneDoc(const std::string& name) {
    return R"({"name": ")" + name + R"(", "objects": [
        {"name": "probe", "rect": [0, 0, 720, 1280], "tap": "TapProbe.Hit",
         "components": [{"class": "TapProbe"}]}]})";
}

// Gives each test a fresh engine and temporary directory, but the video is one shared object that
// outlives them. The reset calls at both ends keep the state of one test out of the next. Tests
// drive time only through frames() and seconds(), and read what happened from `seen` and `errors`.
class AdsTest : public ::testing::Test {
protected:
    ads::RewardedVideo& video = ads::RewardedVideo::shared();
    FakePlatform platform;
    std::unique_ptr<eng::Engine> engine;
    fs::path dir;
    std::vector<Seen> seen;
    std::vector<std::string> errors;
    bool inFrame = false;
    int sink = 0;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ads_test_XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so `dir` can be taken from it
        // only afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        writeFile(dir / "scenes/Main.json", sceneDoc("Main"));
        writeFile(dir / "scenes/Other.json", sceneDoc("Other"));
        // The screens' words come from the game's English table.
        fs::copy(fs::path(GE_ADS_ASSET_DIR) / "text", dir / "text");
        engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{dir.string(), (dir / "save.db").string()});
        ASSERT_TRUE(engine->startScene("Main"));
        // Has to come before the subscriptions below, because a reset also drops every subscriber.
        ads::Simulator::reset();
        TapProbe::hits = 0;
        // Added after the engine has started, so the error counts in the tests cover only what
        // happens from here on.
        sink = eng::log().addSink([this](eng::LogLevel level, const std::string& line) {
            if (level == eng::LogLevel::Error) errors.push_back(line);
        });
        // Subscribes to every event before the test body does. Each event therefore has one
        // subscriber at the start of a test, which the expected subscriber counts include.
        for (int i = 0; i < ads::kEventCount; ++i) {
            Event e = Event(i);
            video.on(e, [this, e](const ads::EventArgs& a) {
                seen.push_back({e, a, inFrame, engine->frameCount(), engine->time(), ads::Simulator::videoState()});
            });
        }
    }

    void TearDown() override {
        // Checks the entries recorded since the last seen.clear(); those a test cleared earlier
        // are no longer covered.
        for (auto& s : seen) EXPECT_TRUE(s.inFrame) << ads::eventName(s.event) << " was raised outside a frame";
        for (auto& s : seen) EXPECT_EQ(s.args.sender, &video);
        // The sink captures this fixture, so it must be gone before the fixture is destroyed.
        eng::log().removeSink(sink);
        // Runs while the engine still exists, since the video's screen and notice are objects in
        // that engine's tree.
        ads::Simulator::reset();
        // The engine has its save file in the directory, so it is closed before the directory is
        // deleted. The error_code overload keeps a failed deletion from throwing.
        engine.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            // Raised only around engine->frame(), so an event that load() or show() raised
            // directly would be recorded with false and fail in TearDown.
            inFrame = true;
            engine->frame();
            inFrame = false;
        }
    }
    // Runs frames until the engine's clock has advanced by `s` seconds.
    void seconds(double s) {
        // The small slack absorbs rounding in the summed frame times: seconds(0.2) should run 6
        // frames, and a sum a hair under 0.2 would otherwise cost a seventh. Zero or a negative
        // value runs no frame, which lets callers pass a target time minus the current time.
        double until = engine->time() + s - 1e-6;
        while (engine->time() < until) frames(1);
    }

    std::vector<Event> events() const {
        std::vector<Event> out;
        for (auto& s : seen) out.push_back(s.event);
        return out;
    }
    // Counts since the last seen.clear(), not since the start of the test.
    int count(Event e) const { return int(std::count_if(seen.begin(), seen.end(), [e](auto& s) { return s.event == e; })); }
    // The pointer goes into the `seen` vector, so it is valid only until another event is recorded
    // or the list is cleared.
    const Seen* first(Event e) const {
        for (auto& s : seen)
            if (s.event == e) return &s;
        return nullptr;
    }

    ads::Request request() { return ads::RequestBuilder().addTestDevice("SIMULATOR").build(); }

    // Loads and runs frames until the video is ready; clears the event list.
    void makeReady() {
        video.load(request(), kUnit);
        // The extra frame covers a load time that falls between two frame boundaries.
        seconds(ads::RewardedVideo::kLoadSeconds + kFrame);
        ASSERT_TRUE(video.ready());
        seen.clear();
    }
    // Shows a ready video and runs the frame that raises opening and started.
    void showVideo() {
        makeReady();
        video.show();
        ASSERT_NE(video.screen(), nullptr);
        // show() only puts the screen up; the two events come from the next frame. One frame of
        // the video has therefore passed when this helper returns.
        frames(1);
        ASSERT_EQ(events(), (std::vector<Event>{Event::Opening, Event::Started}));
        seen.clear();
    }

    // Press and release are queued for separate frames, so a tap moves the clock by two frames,
    // about 0.07 s. Tests close to a deadline have to allow for that.
    void tapAt(float x, float y) {
        platform.queue.push_back({eng::InputEvent::Type::PointerDown, x, y, ""});
        frames(1);
        platform.queue.push_back({eng::InputEvent::Type::PointerUp, x, y, ""});
        frames(1);
    }
    // The control on the video screen bound to `target`.
    eng::Object* control(const std::string& target) {
        eng::Object* found = nullptr;
        // A std::function because the walk calls itself by name for the children. With several
        // matches the last one visited wins; without a screen the result is null.
        std::function<void(eng::Object&)> walk = [&](eng::Object& o) {
            if (auto* c = o.getComponent<eng::Control>())
                if (!c->tap.empty() && c->tap.target() == target) found = &o;
            for (auto& ch : o.children()) walk(*ch);
        };
        if (video.screen()) walk(*video.screen());
        return found;
    }
    // Goes through real pointer input at the centre of the control, so it also fails when
    // something covers the control there.
    void tapControl(const std::string& target) {
        eng::Object* o = control(target);
        ASSERT_NE(o, nullptr) << target;
        eng::Rect r = o->worldRect();
        tapAt(r.x + r.w / 2, r.y + r.h / 2);
    }
    // Accepts null and objects without text, so a missing label shows up as a readable mismatch
    // and not as a crash.
    std::string textOf(eng::Object* o) {
        auto* t = o ? o->getComponent<eng::Text>() : nullptr;
        return t ? t->text : "<no text>";
    }
};

// ---- requests and unit identifiers ----------------------------------------------------

TEST(AdsRequest, BuilderSkipsEmptyAndRepeatedDevices) {
    ads::Request r = ads::RequestBuilder()
                         .addTestDevice("SIMULATOR")
                         .addTestDevice("")
                         .addTestDevice("phone-7")
                         .addTestDevice("SIMULATOR")
                         .build();
    // Four calls leave two names: the empty one and the second "SIMULATOR" are dropped, and the
    // order of first appearance is kept.
    EXPECT_EQ(r.testDevices, (std::vector<std::string>{"SIMULATOR", "phone-7"}));
    EXPECT_TRUE(ads::RequestBuilder().build().testDevices.empty());
}

TEST(AdsUnitId, OnlyThePlatformFormIsAccepted) {
    struct Case {
        std::string id;
        bool valid;
    };
    // The digit counts are tried one below and one above the limit on both sides of the slash, and
    // the rest change one thing at a time: separator, letter case, prefix, or a blank or newline
    // at an end.
    const Case cases[] = {
        {"sim-app-pub-1234567890123456/0987654321", true},
        {"sim-app-pub-0000000000000000/0000000000", true},
        {"", false},
        {"sim-app-pub-123456789012345/0987654321", false},    // 15-digit publisher
        {"sim-app-pub-12345678901234567/0987654321", false},  // 17-digit publisher
        {"sim-app-pub-1234567890123456/098765432", false},    // 9-digit unit
        {"sim-app-pub-1234567890123456/09876543210", false},  // 11-digit unit
        {"sim-app-pub-1234567890123456-0987654321", false},   // no slash
        {"sim-app-pub-123456789012345a/0987654321", false},
        {"sim-app-pub-1234567890123456/0987654321 ", false},
        {" sim-app-pub-1234567890123456/0987654321", false},
        {"SIM-APP-PUB-1234567890123456/0987654321", false},
        {"other-app-pub-1234567890123456/0987654321", false},
        {"sim-app-pub-1234567890123456/0987654321\n", false},
        {"sim-app-pub-1234567890123456//987654321", false},
    };
    for (auto& c : cases) {
        std::string why;
        EXPECT_EQ(ads::isValidUnitId(c.id, &why), c.valid) << '"' << c.id << '"';
        if (!c.valid) {
            // The message has to name the expected form. The id that ends in a newline is the one
            // that tests the next check, since echoing it raw would break the log line.
            EXPECT_NE(why.find("sim-app-pub-<16 digits>/<10 digits>"), std::string::npos) << why;
            EXPECT_EQ(why.find('\n'), std::string::npos) << "the message must stay on one line";
        }
    }
    // A huge id is not copied whole into the message.
    std::string why;
    EXPECT_FALSE(ads::isValidUnitId(std::string(100000, '7'), &why));
    EXPECT_LT(why.size(), 200u);
}

// ---- loading ------------------------------------------------------------------------

TEST_F(AdsTest, LoadWithFillBecomesReadyAfterHalfASecond) {
    // The second round loads while the video from the first is still ready, so it also covers a
    // load that replaces a ready video.
    for (auto net : {eng::NetworkStatus::LocalNetwork, eng::NetworkStatus::Carrier}) {
        SCOPED_TRACE(int(net));
        platform.network = net;
        seen.clear();
        double start = engine->time();
        video.load(ads::RequestBuilder().addTestDevice("SIMULATOR").addTestDevice("").build(), kUnit);
        EXPECT_TRUE(seen.empty()) << "load() itself raises nothing";
        EXPECT_EQ(ads::Simulator::videoState(), "loading");
        EXPECT_FALSE(video.ready());
        // With a load of half a second, 15 frames, this stops after 13 frames, when nothing may
        // have arrived; the four frames further down run to frame 17, by which time it must have.
        seconds(ads::RewardedVideo::kLoadSeconds - 2 * kFrame);
        EXPECT_TRUE(seen.empty()) << "ready too early";
        seconds(4 * kFrame);
        ASSERT_EQ(events(), std::vector<Event>{Event::Loaded});
        // Together with the next check this pins the event to the first frame at or after the load
        // time, with room for rounding.
        EXPECT_GE(seen[0].time - start, ads::RewardedVideo::kLoadSeconds - 1e-6);
        EXPECT_LE(seen[0].time - start, ads::RewardedVideo::kLoadSeconds + kFrame + 1e-6);
        EXPECT_EQ(seen[0].state, "ready") << "handlers see the new state";
        EXPECT_TRUE(video.ready());
        EXPECT_EQ(video.lastRequest().testDevices, std::vector<std::string>{"SIMULATOR"});
        // A further second shows that the event is not repeated while the video stays ready.
        seconds(1);
        EXPECT_EQ(count(Event::Loaded), 1);
    }
    EXPECT_EQ(video.requestCount(), 2);
}

TEST_F(AdsTest, UnfillableLoadFailsOnTheNextFrame) {
    struct Case {
        const char* what;
        bool fill;
        eng::NetworkStatus net;
        std::string unit;
        const char* message;  // part of the failure message
    };
    // Each case breaks one condition and leaves the other two good, so the message can be matched
    // to its cause.
    const Case cases[] = {
        {"fill off", false, eng::NetworkStatus::LocalNetwork, kUnit, "no fill"},
        {"network down", true, eng::NetworkStatus::NotReachable, kUnit, "network not reachable"},
        {"malformed unit id", true, eng::NetworkStatus::LocalNetwork, "sim-app-pub-1234567890123456:0987654321",
         "malformed unit id"},
    };
    int requests = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ads::Simulator::setFill(c.fill);
        platform.network = c.net;
        seen.clear();
        // Taken before load(), so the event is expected in exactly the next frame: a load that
        // cannot be filled does not wait out the load time.
        uint64_t at = engine->frameCount();
        video.load(request(), c.unit);
        ++requests;
        EXPECT_TRUE(seen.empty());
        frames(1);
        ASSERT_EQ(events(), std::vector<Event>{Event::FailedToLoad});
        EXPECT_EQ(seen[0].frame, at + 1);
        EXPECT_NE(seen[0].args.message.find(c.message), std::string::npos) << seen[0].args.message;
        EXPECT_EQ(ads::Simulator::videoState(), "waiting");
        seconds(1);
        EXPECT_EQ(events(), std::vector<Event>{Event::FailedToLoad}) << "a failed load stays failed";
    }
    // Failed loads count as requests too, the one with the malformed id included.
    EXPECT_EQ(ads::Simulator::requestCount(), requests);
}

TEST_F(AdsTest, LoadAskedForInsideAFrameIsAnsweredOnALaterFrame) {
    // The game asks for the next video from its closed handler, inside the frame loop.
    video.on(Event::Closed, [&](const ads::EventArgs&) { video.load(request(), kUnit); });
    showVideo();
    // With fill off an answer takes a single frame, the shortest wait there is, so an answer given
    // too early would land in the same frame as Closed.
    ads::Simulator::setFill(false);
    ASSERT_TRUE(ads::Simulator::closeEarly());
    // The first frame closes the video and runs the handler that calls load(); the second answers
    // that load.
    frames(2);
    ASSERT_EQ(events(), (std::vector<Event>{Event::Closed, Event::FailedToLoad}));
    EXPECT_EQ(seen[1].frame, seen[0].frame + 1);
}

TEST_F(AdsTest, MalformedUnitIdIsLoggedOncePerId) {
    const std::string bad = "sim-app-pub-12/34";
    // The frame inside the loop lets each load fail before the next one would replace it, which
    // gives three events but one error line.
    for (int i = 0; i < 3; ++i) {
        video.load(request(), bad);
        frames(1);
    }
    EXPECT_EQ(count(Event::FailedToLoad), 3) << "every load still fails";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(bad), std::string::npos) << errors[0];
    video.load(request(), "sim-app-pub-99/99");
    frames(1);
    EXPECT_EQ(errors.size(), 2u) << "another bad id is another line";
}

TEST_F(AdsTest, LoadInFlightIsReplacedAndEveryRequestCounted) {
    ads::Simulator::setFill(false);
    video.load(request(), kUnit);  // would fail next frame
    ads::Simulator::setFill(true);
    video.load(request(), kUnit);  // replaces it
    // Puts the second load five frames along. If the third did not replace it, Loaded would come
    // about 0.17 s too early and fail the time check below.
    frames(5);
    double start = engine->time();
    video.load(request(), kUnit);  // replaces the one in flight: the clock starts again
    seconds(ads::RewardedVideo::kLoadSeconds + 2 * kFrame);
    ASSERT_EQ(events(), std::vector<Event>{Event::Loaded}) << "only the last request is answered";
    EXPECT_GE(seen[0].time - start, ads::RewardedVideo::kLoadSeconds - 1e-6);
    // Replaced loads are counted although they are never answered.
    EXPECT_EQ(video.requestCount(), 3);

    // Loading again while ready starts afresh.
    video.load(request(), kUnit);
    EXPECT_EQ(ads::Simulator::videoState(), "loading");
    EXPECT_EQ(video.requestCount(), 4);
}

// ---- subscribers ------------------------------------------------------------------------

TEST_F(AdsTest, OffStopsDeliveryAtOnce) {
    std::vector<std::string> calls;
    // Declared first and captured by reference, because the id is known only once on() has
    // returned and the handler needs it later to unsubscribe itself.
    int a = 0, b = 0, c = 0;
    a = video.on(Event::Loaded, [&](const ads::EventArgs&) {
        calls.push_back("a");
        video.off(a);  // itself: runs this time only
        video.off(c);  // a later subscriber of the same event: not reached now
    });
    b = video.on(Event::Loaded, [&](const ads::EventArgs&) { calls.push_back("b"); });
    c = video.on(Event::Loaded, [&](const ads::EventArgs&) { calls.push_back("c"); });
    EXPECT_EQ(video.subscriberCount(Event::Loaded), 4u);  // with the fixture's
    EXPECT_EQ(video.subscriberCount(Event::Closed), 1u);

    makeReady();
    // Removing "a" during its own call neither stops "b" nor upsets the walk through the
    // subscribers, and "c" is skipped although it was subscribed when the event was raised.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    // The fixture's subscriber and "b" are left.
    EXPECT_EQ(video.subscriberCount(Event::Loaded), 2u);

    video.off(b);
    video.off(b);      // twice: no effect
    video.off(12345);  // unknown: no effect
    calls.clear();
    makeReady();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(video.subscriberCount(Event::Loaded), 1u);

    EXPECT_EQ(video.on(Event::Closed, nullptr), 0) << "an empty handler is refused";
    EXPECT_EQ(video.subscriberCount(Event::Closed), 1u);
    // One error line in all for the refused handler and the off() calls that had no effect.
    EXPECT_EQ(errors.size(), 1u);
}

// ---- showing ------------------------------------------------------------------------

TEST_F(AdsTest, ShowWhenNotReadyShowsTheNoticeAndRaisesNothing) {
    // Leaves out Loaded and FailedToLoad, since the loads started in the cases raise those
    // legitimately while the notice is up.
    auto showEvents = [&] {
        int n = 0;
        for (Event e : {Event::Opening, Event::Started, Event::Rewarded, Event::Closed, Event::LeftApplication})
            n += count(e);
        return n;
    };
    struct Case {
        const char* state;
        std::function<void()> arrange;
    };
    // The cases share one video and run in order. The load of the second completes during its
    // wait, so the third starts from a ready video and needs its failing load to leave that state.
    const Case cases[] = {
        {"none", [] {}},
        {"loading", [&] { video.load(request(), kUnit); }},
        {"waiting", [&] { ads::Simulator::setFill(false); video.load(request(), kUnit); frames(1); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.state);
        c.arrange();
        ASSERT_EQ(ads::Simulator::videoState(), c.state);
        double start = engine->time();
        video.show();
        ASSERT_NE(video.notice(), nullptr);
        EXPECT_EQ(video.screen(), nullptr);
        EXPECT_EQ(textOf(video.notice()->findChild("panel/label")),
                  "No video right now. Check your connection and try again.");
        EXPECT_EQ(engine->roots().back(), video.notice()) << "drawn above everything";
        // Stops three frames short of the end, when the notice must still be there; the later wait
        // is measured from `start` and ends one frame past it.
        seconds(ads::RewardedVideo::kNoticeSeconds - 3 * kFrame);
        EXPECT_NE(video.notice(), nullptr);
        EXPECT_NE(engine->find("ads.notice"), nullptr);
        seconds(start + ads::RewardedVideo::kNoticeSeconds + kFrame - engine->time());
        EXPECT_EQ(video.notice(), nullptr);
        EXPECT_EQ(engine->find("ads.notice"), nullptr) << "the notice is gone after about 2 s";
        EXPECT_EQ(showEvents(), 0);
        // Undoes the third case's setting, so a case added after it would start with fill on.
        ads::Simulator::setFill(true);
    }
}

TEST_F(AdsTest, RepeatedShowKeepsOneNoticeAndRestartsIt) {
    video.show();
    eng::Object* first = video.notice();
    seconds(1.5);
    video.show();
    // The second show() has to reuse the object and not stack another on top. At 3 s in total the
    // notice is only 1.5 s into its new run.
    EXPECT_EQ(video.notice(), first);
    seconds(1.5);
    EXPECT_EQ(video.notice(), first) << "the second show restarted the 2 s";
    int notices = 0;
    // Destroyed roots are left out of the count, so a notice that is merely waiting for removal is
    // not taken for a second one.
    for (eng::Object* r : engine->roots()) notices += r->name == "ads.notice" && !r->destroyed();
    EXPECT_EQ(notices, 1);
    // 1.5 s and 0.6 s make 2.1 s since the second show, just past the notice's time.
    seconds(0.6);
    EXPECT_EQ(video.notice(), nullptr);
}

TEST_F(AdsTest, ShowWhenReadyOpensTheScreenAndPaysAtTheEnd) {
    makeReady();
    // The reference for the time checks below; the waits subtract engine->time() so that frames
    // already run do not add up to a drift.
    double shownAt = engine->time();
    video.show();
    EXPECT_TRUE(seen.empty()) << "show() itself raises nothing";
    EXPECT_EQ(ads::Simulator::videoState(), "showing");
    EXPECT_FALSE(video.ready());
    eng::Object* screen = video.screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(engine->roots().back(), screen) << "drawn above everything";
    EXPECT_GE(screen->layer, ads::RewardedVideo::kVideoLayer);
    eng::Rect r = screen->worldRect();
    EXPECT_TRUE(r.x == 0 && r.y == 0 && r.w == 720 && r.h == 1280);

    frames(1);
    EXPECT_EQ(events(), (std::vector<Event>{Event::Opening, Event::Started}));

    // Real motion: the product hops and the marker slides along.
    eng::Object* product = screen->findDescendant("product");
    eng::Object* marker = screen->findDescendant("marker");
    ASSERT_TRUE(product && marker);
    // Takes two samples, at about 0.2 s and 0.5 s. The height only has to differ, as a hop goes
    // both ways, while the marker must have moved to the right.
    seconds(0.2);
    eng::Vec2 p1 = product->position;
    float m1 = marker->position.x;
    seconds(0.3);
    EXPECT_NE(product->position.y, p1.y);
    EXPECT_GT(marker->position.x, m1);

    eng::Object* countdown = screen->findChild("countdown");
    seconds(shownAt + 2.5 - engine->time());
    EXPECT_EQ(textOf(countdown), "Reward in 3 s");
    // Two frames before the end, about 0.07 s, the label still reads 1 s: the countdown rounds up.
    seconds(shownAt + ads::RewardedVideo::kVideoSeconds - 2 * kFrame - engine->time());
    EXPECT_EQ(count(Event::Rewarded), 0) << "no reward before the end";
    EXPECT_EQ(textOf(countdown), "Reward in 1 s");
    seconds(3 * kFrame);
    ASSERT_EQ(count(Event::Rewarded), 1);
    const Seen* paid = first(Event::Rewarded);
    EXPECT_NEAR(paid->time - shownAt, ads::RewardedVideo::kVideoSeconds, kFrame + 1e-6);
    EXPECT_EQ(paid->args.rewardType, "reward");
    EXPECT_EQ(paid->args.amount, 1);
    // Paying does not end the show, so a handler for Rewarded still finds the video on screen.
    EXPECT_EQ(paid->state, "showing");

    // The screen stays, saying the reward is earned, until it is closed.
    seconds(3);
    EXPECT_EQ(count(Event::Rewarded), 1);
    EXPECT_EQ(count(Event::Closed), 0);
    EXPECT_EQ(video.screen(), screen);
    EXPECT_TRUE(screen->findChild("earned")->activeInHierarchy());
    EXPECT_EQ(textOf(countdown), "Reward earned: close to go back");

    tapControl("AdVideo.Close");
    EXPECT_EQ(events(), (std::vector<Event>{Event::Opening, Event::Started, Event::Rewarded, Event::Closed}));
    EXPECT_EQ(video.screen(), nullptr);
    EXPECT_EQ(engine->find("ads.video"), nullptr);
    EXPECT_EQ(ads::Simulator::videoState(), "none");

    // Used once: the next show needs a new load.
    seen.clear();
    // The closed video is back at "none", so this call gives the notice and no Opening event.
    video.show();
    EXPECT_NE(video.notice(), nullptr);
    frames(1);
    EXPECT_TRUE(seen.empty());
}

TEST_F(AdsTest, CloseBeforeTheEndRaisesOnlyClosed) {
    showVideo();
    seconds(2);
    tapControl("AdVideo.Close");
    EXPECT_EQ(events(), std::vector<Event>{Event::Closed});
    EXPECT_EQ(video.screen(), nullptr);
    // Runs a full video length after the close, well past the moment when the countdown would have
    // paid.
    seconds(ads::RewardedVideo::kVideoSeconds);
    EXPECT_EQ(events(), std::vector<Event>{Event::Closed}) << "no reward after an early close";
}

TEST_F(AdsTest, CloseInTheFrameTheCountdownEndsPaysNothing) {
    makeReady();
    double shownAt = engine->time();
    video.show();
    // Leaves exactly one frame of countdown. The close asked for next acts in that same frame, so
    // close and reward compete there and the close must win.
    seconds(ads::RewardedVideo::kVideoSeconds - kFrame);
    ASSERT_EQ(count(Event::Rewarded), 0);
    ASSERT_TRUE(ads::Simulator::closeEarly());
    frames(1);
    // Proves that the frame really reached the end of the video; without it the test could pass by
    // closing too early.
    ASSERT_GE(engine->time() - shownAt, ads::RewardedVideo::kVideoSeconds - 1e-6) << "not the last frame";
    EXPECT_EQ(count(Event::Rewarded), 0);
    EXPECT_EQ(count(Event::Closed), 1);
}

TEST_F(AdsTest, ScreenRemovedFromOutsideCountsAsClosed) {
    showVideo();
    video.load(request(), kUnit);  // held for the close
    // Destroys the object directly, without the close button or the simulator. The video has to
    // notice the loss on the next frame, raise Closed and start the held load.
    video.screen()->destroy();
    frames(1);
    EXPECT_EQ(events(), std::vector<Event>{Event::Closed});
    EXPECT_EQ(ads::Simulator::videoState(), "loading");
    seconds(ads::RewardedVideo::kVideoSeconds);
    EXPECT_EQ(events(), (std::vector<Event>{Event::Closed, Event::Loaded}));
}

TEST_F(AdsTest, LearnMoreRaisesLeftApplicationAndTheVideoGoesOn) {
    showVideo();
    tapControl("AdVideo.LearnMore");
    EXPECT_EQ(events(), std::vector<Event>{Event::LeftApplication});
    EXPECT_NE(video.screen(), nullptr);
    // A full video length after the tap the reward has been paid and no Closed has come, so
    // leaving for the advertiser neither stops nor closes the video.
    seconds(ads::RewardedVideo::kVideoSeconds);
    EXPECT_EQ(events(), (std::vector<Event>{Event::LeftApplication, Event::Rewarded}));
}

TEST_F(AdsTest, ScreensSayTheyAreStandInsAndTheirControlsAreReachable) {
    // Collects all text below an object in lower case, so the searches do not depend on capitals,
    // and checks each text's size on the way.
    auto texts = [](eng::Object* root) {
        std::string all;
        std::function<void(eng::Object&)> walk = [&](eng::Object& o) {
            if (auto* t = o.getComponent<eng::Text>()) {
                all += t->text + "\n";
                EXPECT_GE(t->size, 28) << o.pathFromRoot() << ": text below 28 px";
            }
            for (auto& c : o.children()) walk(*c);
        };
        walk(*root);
        std::transform(all.begin(), all.end(), all.begin(), ::tolower);
        return all;
    };
    showVideo();
    EXPECT_NE(texts(video.screen()).find("advertising stand-in"), std::string::npos);

    std::set<std::string> targets;
    std::function<void(eng::Object&)> walk = [&](eng::Object& o) {
        auto* c = o.getComponent<eng::Control>();
        if (c && !c->tap.empty()) {
            targets.insert(c->tap.target());
            eng::Rect r = o.worldRect();
            EXPECT_GE(std::min(r.w, r.h), 88) << c->tap.target() << " is too small to tap";
            // The hit test at the centre must return the control itself; a child or neighbour on
            // top that takes taps would be returned in its place.
            EXPECT_EQ(engine->hitTest(r.x + r.w / 2, r.y + r.h / 2), &o) << c->tap.target() << " is covered";
        }
        for (auto& ch : o.children()) walk(*ch);
    };
    walk(*video.screen());
    // An exact match, so a new tappable control on the video screen has to be added here as well.
    EXPECT_EQ(targets, (std::set<std::string>{"AdVideo.Close", "AdVideo.LearnMore"}));

    ads::Banner banner(kUnit, ads::BannerSize::FullWidth, ads::BannerPosition::Bottom);
    banner.load(request());
    ASSERT_TRUE(banner.shown());
    EXPECT_NE(texts(banner.strip()).find("stand-in"), std::string::npos);
}

TEST_F(AdsTest, PicturesOfTheScreensExistAndStayWithinTheDrawableSubset) {
    std::set<std::string> pictures;
    std::function<void(eng::Object&)> walk = [&](eng::Object& o) {
        if (auto* img = o.getComponent<eng::Image>())
            if (!img->picture.empty()) pictures.insert(img->picture.path);
        for (auto& c : o.children()) walk(*c);
    };
    showVideo();
    ads::Banner banner(kUnit, ads::BannerSize::FullWidth, ads::BannerPosition::Bottom);
    banner.load(request());
    for (eng::Object* r : engine->roots()) walk(*r);
    // The notice appears only when no video is ready or showing, so the video is closed first and
    // the tree is walked a second time.
    ads::Simulator::closeEarly();
    frames(1);
    video.show();  // the notice
    for (eng::Object* r : engine->roots()) walk(*r);
    // Distinct paths across video, banner and notice. The number guards against a walk that finds
    // too few pictures, and has to change with the screens.
    EXPECT_EQ(pictures.size(), 14u);
    const std::regex forbidden("<(text|filter|mask|clipPath|use|image|foreignObject|style|script)\\b");
    for (auto& p : pictures) {
        fs::path file = fs::path(GE_ADS_ASSET_DIR) / p;
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        std::stringstream ss;
        ss << in.rdbuf();
        std::string svg = ss.str();
        EXPECT_NE(svg.find("<svg"), std::string::npos) << p;
        EXPECT_FALSE(std::regex_search(svg, forbidden)) << p << " uses an element the loader does not draw";
    }
}

TEST_F(AdsTest, OverlaySurvivesASceneLoadAndBlocksTaps) {
    // Without this first hit, the later checks that nothing got through would also pass with a
    // probe that never works.
    tapAt(360, 640);
    ASSERT_EQ(TapProbe::hits, 1) << "the probe works without an overlay";

    showVideo();
    eng::Object* screen = video.screen();
    engine->loadScene("Other");
    // The new scene is active only after a frame has run.
    frames(1);
    ASSERT_EQ(engine->activeSceneName(), "Other");
    EXPECT_EQ(video.screen(), screen);
    EXPECT_EQ(engine->find("ads.video"), screen);
    EXPECT_EQ(engine->hitTest(360, 640), screen);
    // A point near the bottom left corner shows that the screen blocks taps out to its edges and
    // not just in the middle.
    EXPECT_EQ(engine->hitTest(5, 1275), screen);
    tapAt(360, 640);
    tapAt(5, 1275);
    EXPECT_EQ(TapProbe::hits, 1) << "taps went through the video screen";

    seconds(ads::RewardedVideo::kVideoSeconds);
    EXPECT_EQ(count(Event::Rewarded), 1) << "the countdown goes on across the load";
    tapControl("AdVideo.Close");
    tapAt(360, 640);
    // The second hit comes from the probe in the new scene, which shows that the close gives input
    // back to the game.
    EXPECT_EQ(TapProbe::hits, 2);
}

TEST_F(AdsTest, LoadDuringTheShowStartsWhenTheVideoCloses) {
    showVideo();
    video.load(request(), kUnit);
    // The held load counts when it is asked for, not when it starts at the close.
    EXPECT_EQ(video.requestCount(), 2);
    EXPECT_EQ(ads::Simulator::videoState(), "showing");
    seconds(1);
    EXPECT_TRUE(seen.empty()) << "nothing loads under a playing video";
    double closedAt = engine->time();
    ASSERT_TRUE(ads::Simulator::closeEarly());
    frames(1);
    ASSERT_EQ(events(), std::vector<Event>{Event::Closed});
    // The state was copied inside the Closed handler, so the held load begins before the event is
    // raised. A handler that calls load() itself would replace it.
    EXPECT_EQ(seen[0].state, "loading") << "the held load started at the close";
    seconds(ads::RewardedVideo::kLoadSeconds + kFrame);
    ASSERT_EQ(events(), (std::vector<Event>{Event::Closed, Event::Loaded}));
    // The load time runs from the close; the second spent waiting under the video does not shorten
    // it.
    EXPECT_GE(seen[1].time - closedAt, ads::RewardedVideo::kLoadSeconds - 1e-6);
}

TEST_F(AdsTest, ClosedHandlerCanRequestTheNextVideo) {
    // The game's own loop: every close asks for the next video.
    video.on(Event::Closed, [&](const ads::EventArgs&) { video.load(request(), kUnit); });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Only the first round loads by itself. The second plays the video that the Closed handler
        // asked for, and just drops the events left from the first.
        if (round == 0) makeReady();
        else seen.clear();
        video.show();
        frames(1);
        ASSERT_TRUE(ads::Simulator::watchToEnd());
        frames(1);
        EXPECT_EQ(events(), (std::vector<Event>{Event::Opening, Event::Started, Event::Rewarded, Event::Closed}));
        EXPECT_EQ(ads::Simulator::videoState(), "loading");
        seconds(ads::RewardedVideo::kLoadSeconds + kFrame);
        EXPECT_EQ(seen.back().event, Event::Loaded);
        EXPECT_TRUE(video.ready());
    }
    // One request from makeReady() and one from each of the two closes.
    EXPECT_EQ(video.requestCount(), 3);
}

// ---- test controls ----------------------------------------------------------------

TEST_F(AdsTest, SimulatorControlsActOnlyOnAVideoOnShow) {
    EXPECT_FALSE(ads::Simulator::watchToEnd());
    EXPECT_FALSE(ads::Simulator::closeEarly());
    makeReady();
    EXPECT_FALSE(ads::Simulator::watchToEnd()) << "ready is not on show";
    EXPECT_FALSE(ads::Simulator::closeEarly());

    video.show();
    frames(1);
    ASSERT_TRUE(ads::Simulator::watchToEnd());
    EXPECT_EQ(ads::Simulator::videoState(), "showing") << "it acts on the next frame";
    frames(1);
    EXPECT_EQ(events(), (std::vector<Event>{Event::Opening, Event::Started, Event::Rewarded, Event::Closed}));
    EXPECT_EQ(seen[2].frame, seen[3].frame) << "rewarded, then closed, in one frame";
    EXPECT_EQ(video.screen(), nullptr);
    EXPECT_EQ(engine->find("ads.video"), nullptr);
    EXPECT_EQ(ads::Simulator::videoState(), "none");
    EXPECT_FALSE(ads::Simulator::watchToEnd());

    // closeEarly: closed only; after the reward it just dismisses.
    for (bool afterReward : {false, true}) {
        SCOPED_TRACE(afterReward);
        makeReady();
        video.show();
        frames(1);
        if (afterReward) seconds(ads::RewardedVideo::kVideoSeconds);
        seen.clear();
        ASSERT_TRUE(ads::Simulator::closeEarly());
        frames(1);
        EXPECT_EQ(events(), std::vector<Event>{Event::Closed});
        EXPECT_EQ(video.screen(), nullptr);
    }
}

TEST_F(AdsTest, StateStringsFollowTheVideo) {
    std::vector<std::string> states{ads::Simulator::videoState()};
    auto note = [&] { states.push_back(ads::Simulator::videoState()); };
    ads::Simulator::setFill(false);
    EXPECT_FALSE(ads::Simulator::fill());
    video.load(request(), kUnit);
    note();
    frames(1);
    note();
    ads::Simulator::setFill(true);
    video.load(request(), kUnit);
    note();
    // Just past the half second a load takes.
    seconds(0.6);
    note();
    video.show();
    note();
    ads::Simulator::closeEarly();
    frames(1);
    note();
    // The failed load gives "waiting" and the filled one "ready"; the video ends at "none" again,
    // since no load was held when it closed.
    EXPECT_EQ(states, (std::vector<std::string>{"none", "loading", "waiting", "loading", "ready", "showing", "none"}));
    EXPECT_EQ(ads::Simulator::requestCount(), 2);
}

TEST_F(AdsTest, ResetForgetsEverything) {
    // Builds up something of each kind to forget: a video on show, two counted requests with one
    // of them held, and fill switched off.
    showVideo();
    video.load(request(), "bad");
    ads::Simulator::setFill(false);
    ads::Simulator::reset();
    EXPECT_EQ(ads::Simulator::videoState(), "none");
    EXPECT_EQ(ads::Simulator::requestCount(), 0);
    EXPECT_TRUE(ads::Simulator::fill());
    EXPECT_EQ(video.screen(), nullptr);
    // Zero means that the fixture's own subscribers are gone too, so nothing is recorded in `seen`
    // after a reset.
    for (int i = 0; i < ads::kEventCount; ++i) EXPECT_EQ(video.subscriberCount(Event(i)), 0u);
    frames(1);
    // screen() is null at once, but the object's absence from the engine is checked only after a
    // frame has run.
    EXPECT_EQ(engine->find("ads.video"), nullptr);
    seen.clear();
}

// ---- banner ---------------------------------------------------------------------------

TEST_F(AdsTest, BannerShowsAtTheBottomUntilDestroyed) {
    EXPECT_FALSE(ads::Banner::anyShown());
    ads::Banner banner(kUnit, ads::BannerSize::FullWidth, ads::BannerPosition::Bottom);
    EXPECT_FALSE(banner.shown());
    EXPECT_FALSE(ads::Simulator::bannerShown());
    banner.load(ads::RequestBuilder().addTestDevice("SIMULATOR").addTestDevice("").build());
    ASSERT_TRUE(banner.shown());
    EXPECT_TRUE(ads::Banner::anyShown());
    EXPECT_TRUE(ads::Simulator::bannerShown());

    eng::Rect r = banner.strip()->worldRect();
    // Full width and flush with the bottom: from y 1230, a height of 50 ends at 1280. The two hit
    // tests below take the middle of the strip and a point 5 px above it.
    EXPECT_TRUE(r.x == 0 && r.y == 1230 && r.w == 720 && r.h == ads::Banner::kHeight)
        << r.x << "," << r.y << " " << r.w << "x" << r.h;
    EXPECT_EQ(engine->hitTest(360, 1255), banner.strip());
    EXPECT_NE(engine->hitTest(360, 1225), banner.strip());
    banner.load(request());  // again: the same strip
    int strips = 0;
    for (eng::Object* o : engine->roots()) strips += o->name == "ads.banner" && !o->destroyed();
    EXPECT_EQ(strips, 1);

    engine->loadScene("Other");
    frames(1);
    EXPECT_TRUE(banner.shown()) << "the banner survives scene loads";
    // y 1230 is the strip's first row, so the top edge must already block the tap.
    tapAt(360, 1230);
    EXPECT_EQ(TapProbe::hits, 0) << "a tap on the banner reached the game";

    // The video screen goes over the banner.
    showVideo();
    // The same point now belongs to the video, so the banner must lie on a lower layer although it
    // was there first.
    EXPECT_EQ(engine->hitTest(360, 1230), video.screen());
    ads::Simulator::closeEarly();
    frames(1);

    banner.destroy();
    // shown() and anyShown() turn false immediately; the strip's object is looked for only after
    // the next frame.
    EXPECT_FALSE(banner.shown());
    EXPECT_FALSE(ads::Banner::anyShown());
    frames(1);
    EXPECT_EQ(engine->find("ads.banner"), nullptr);
    banner.destroy();  // nothing to destroy
    banner.load(request());
    EXPECT_TRUE(banner.shown()) << "a destroyed banner can be loaded again";
}

TEST_F(AdsTest, DroppedBannerTakesItsStripAlong) {
    {
        // Held by pointer in its own block so that the destructor, and not a call to destroy(),
        // has to take the strip down.
        auto banner = std::make_unique<ads::Banner>(kUnit, ads::BannerSize::FullWidth, ads::BannerPosition::Bottom);
        banner->load(request());
        ASSERT_TRUE(ads::Banner::anyShown());
    }
    EXPECT_FALSE(ads::Banner::anyShown());
    frames(1);
    EXPECT_EQ(engine->find("ads.banner"), nullptr);
}

TEST_F(AdsTest, BannerWithAMalformedUnitIdStaysHidden) {
    ads::Banner banner("sim-app-pub-0/0", ads::BannerSize::FullWidth, ads::BannerPosition::Bottom);
    banner.load(request());
    banner.load(request());
    EXPECT_FALSE(banner.shown());
    EXPECT_FALSE(ads::Banner::anyShown());
    // Two loads with the same bad id give one line: banners report an id once, as the video does.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("sim-app-pub-0/0"), std::string::npos);
}

// ---- without an engine ----------------------------------------------------------------

TEST(AdsWithoutEngine, CallsAreLoggedAndIgnored) {
    // A plain TEST without the fixture, so nothing here creates an engine, and the fixture's
    // TearDown has destroyed those of earlier tests.
    ASSERT_EQ(eng::Engine::current(), nullptr);
    ads::Simulator::reset();
    std::vector<std::string> errors;
    int sink = eng::log().addSink([&](eng::LogLevel l, const std::string& line) {
        if (l == eng::LogLevel::Error) errors.push_back(line);
    });
    auto& video = ads::RewardedVideo::shared();
    video.load(ads::RequestBuilder().build(), kUnit);
    video.show();
    ads::Banner banner(kUnit, ads::BannerSize::FullWidth, ads::BannerPosition::Bottom);
    banner.load(ads::RequestBuilder().build());
    // The request is counted even though it is dropped, while the state stays at "none" and not
    // "loading".
    EXPECT_EQ(video.requestCount(), 1);
    EXPECT_EQ(ads::Simulator::videoState(), "none");
    EXPECT_EQ(video.notice(), nullptr);
    EXPECT_FALSE(banner.shown());
    // One line for each ignored call: the video's load, its show and the banner's load.
    EXPECT_EQ(errors.size(), 3u);
    // The sink refers to the local `errors`, so it must not outlive this function.
    eng::log().removeSink(sink);
    ads::Simulator::reset();
}

}  // namespace

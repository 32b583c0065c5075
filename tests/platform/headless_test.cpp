// The headless platform: virtual clock, scripted input, recorded sound, services.
#include <chrono>
#include <cmath>

#include "fixtures.h"
#include "platform/headless/headless_platform.h"

using namespace fixtures;
using Type = eng::InputEvent::Type;

namespace {

// Value-initialising the event first leaves any field not passed in at its default, so tests name
// just the fields they care about.
eng::InputEvent event(Type type, float x = 0, float y = 0, const char* key = "") {
    eng::InputEvent e{};
    e.type = type;
    e.x = x;
    e.y = y;
    e.key = key;
    return e;
}

class HeadlessTest : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse. The platform's constructor
    // takes assets.root(), so assets must stay above it.
    TempAssets assets;
    plat::HeadlessPlatform platform{assets.root(), "ja"};
};

TEST_F(HeadlessTest, ClockMovesOnlyWhenWaitedAndNeverBack) {
    EXPECT_EQ(platform.now(), 0.0);
    auto start = std::chrono::steady_clock::now();
    platform.waitUntil(3600.5);
    // An hour of virtual time has to pass in under 100 ms of real time, measured on the steady
    // clock so that a system clock change cannot upset it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "it slept";
    EXPECT_EQ(platform.now(), 3600.5);
    platform.waitUntil(10);
    EXPECT_EQ(platform.now(), 3600.5);
    // NaN compares false with every number, so a guard written the wrong way round would store it,
    // and every later comparison with the clock would then fail.
    platform.waitUntil(NAN);
    EXPECT_EQ(platform.now(), 3600.5);
    // One 60 Hz frame must still register after an hour. A float near 3600 moves in steps of about
    // 0.00024, too coarse to pass this comparison.
    platform.waitUntil(3600.5 + 1.0 / 60);
    EXPECT_DOUBLE_EQ(platform.now(), 3600.5 + 1.0 / 60);
}

TEST_F(HeadlessTest, QueuedEventsComeOutOnceInOrder) {
    platform.queueEvent(event(Type::PointerDown, 100, 200));
    platform.queueEvent(event(Type::KeyDown, 0, 0, "LeftShift"));
    platform.queueEvent(event(Type::PointerUp, 101, 201));

    std::vector<eng::InputEvent> out{event(Type::Quit)};  // appended to, not replaced
    platform.pollEvents(out);
    // One event was there before and three were queued, so the queued ones start at index 1.
    // ASSERT stops the test here, because the indexing below would run past a shorter vector.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1].type, Type::PointerDown);
    EXPECT_EQ(out[1].x, 100);
    EXPECT_EQ(out[1].y, 200);
    EXPECT_EQ(out[2].key, "LeftShift");
    EXPECT_EQ(out[3].type, Type::PointerUp);

    // The first poll must have drained the queue, or a tap would be handled again on the next
    // frame.
    std::vector<eng::InputEvent> again;
    platform.pollEvents(again);
    EXPECT_TRUE(again.empty());
}

TEST_F(HeadlessTest, AudioIsRecordedAndTakeStartsAfresh) {
    plat::HeadlessAudio& audio = platform.headlessAudio();
    eng::AudioDevice& dev = platform.audio();
    // Both accessors give the same object, so what is played through the engine's interface can be
    // read back from the recorder.
    EXPECT_EQ(&dev, &audio);
    EXPECT_FALSE(dev.isPlaying(eng::AudioBus::Music));

    dev.play(eng::AudioBus::Music, "sounds/bgm.ogg", true);
    dev.playOneShot(eng::AudioBus::Effects, "sounds/se0.ogg");
    dev.play(eng::AudioBus::Effects, "sounds/se1.ogg", false);
    dev.playOneShot(eng::AudioBus::Effects, "sounds/se0.ogg");
    dev.stop(eng::AudioBus::Effects);
    // The second stop finds no effect playing and is still counted, which is why effectStops is 2
    // below.
    dev.stop(eng::AudioBus::Effects);
    EXPECT_TRUE(dev.isPlaying(eng::AudioBus::Music));
    EXPECT_FALSE(dev.isPlaying(eng::AudioBus::Effects));
    EXPECT_EQ(audio.currentMusic(), "sounds/bgm.ogg");

    eng::AudioRecord rec = audio.take();
    EXPECT_EQ(rec.music, std::vector<std::string>{"sounds/bgm.ogg"});
    // play and playOneShot share one list in call order, with the repeated se0 kept. The extra
    // parentheses stop the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(rec.effects, (std::vector<std::string>{"sounds/se0.ogg", "sounds/se1.ogg", "sounds/se0.ogg"}));
    EXPECT_EQ(rec.effectStops, 2);

    eng::AudioRecord empty = audio.take();
    EXPECT_TRUE(empty.music.empty());
    EXPECT_TRUE(empty.effects.empty());
    EXPECT_EQ(empty.effectStops, 0);
    EXPECT_TRUE(dev.isPlaying(eng::AudioBus::Music)) << "take() records, it does not stop";

    // Music that does not loop still counts until stopped.
    dev.play(eng::AudioBus::Music, "sounds/jingle.ogg", false);
    EXPECT_TRUE(dev.isPlaying(eng::AudioBus::Music));
    dev.stop(eng::AudioBus::Music);
    EXPECT_FALSE(dev.isPlaying(eng::AudioBus::Music));
    EXPECT_EQ(audio.currentMusic(), "");
    EXPECT_EQ(audio.take().effectStops, 0) << "stopping music is not an effect stop";
}

TEST_F(HeadlessTest, VolumeIsKeptPerBusWithinRange) {
    plat::HeadlessAudio& audio = platform.headlessAudio();
    EXPECT_EQ(audio.volume(eng::AudioBus::Music), 1.0f);
    audio.setVolume(eng::AudioBus::Music, 0.25f);
    audio.setVolume(eng::AudioBus::Effects, 3.0f);
    EXPECT_EQ(audio.volume(eng::AudioBus::Music), 0.25f);
    EXPECT_EQ(audio.volume(eng::AudioBus::Effects), 1.0f);
    audio.setVolume(eng::AudioBus::Effects, -1.0f);
    EXPECT_EQ(audio.volume(eng::AudioBus::Effects), 0.0f);
    // NaN slips through a careless clamp, since it is neither below 0 nor above 1. It has to end
    // as silence.
    audio.setVolume(eng::AudioBus::Music, NAN);
    EXPECT_EQ(audio.volume(eng::AudioBus::Music), 0.0f);
}

TEST_F(HeadlessTest, OpensOnlyWebAddresses) {
    LogCapture log;
    EXPECT_TRUE(platform.openUrl("https://example.com/privacy"));
    EXPECT_TRUE(platform.openUrl("http://example.com"));
    // Covers other schemes, a scheme with no host, an empty string, and a space or line break
    // inside an otherwise good address.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://", "", "ftp://example.com",
                            "https://exa mple.com", "https://example.com/\nrm -rf ~"}) {
        EXPECT_FALSE(platform.openUrl(bad)) << bad;
    }
    EXPECT_EQ(platform.openedUrls(), (std::vector<std::string>{"https://example.com/privacy", "http://example.com"}));
    // Each of the seven bad strings logs one refusal; the two accepted addresses log none.
    EXPECT_EQ(log.count("openUrl: refused"), 7);
}

TEST_F(HeadlessTest, LanguageAndNetworkAreWhatTheDriverSets) {
    EXPECT_EQ(platform.systemLanguage(), "ja");
    // A full locale name is cut down to its language: "en_US.UTF-8" becomes "en".
    platform.setLanguage("en_US.UTF-8");
    EXPECT_EQ(platform.systemLanguage(), "en");
    LogCapture log;
    platform.setLanguage("not a language");
    EXPECT_EQ(platform.systemLanguage(), "en");
    EXPECT_EQ(log.count("not a language code"), 1);
    // An empty name leaves the language as it was, like the malformed one above.
    platform.setLanguage("");
    EXPECT_EQ(platform.systemLanguage(), "en");

    EXPECT_EQ(platform.networkStatus(), eng::NetworkStatus::LocalNetwork);
    platform.setNetwork(eng::NetworkStatus::NotReachable);
    EXPECT_EQ(platform.networkStatus(), eng::NetworkStatus::NotReachable);
}

TEST(HeadlessPlatforms, SeveralLiveAtOnceAndEachDrawsText) {
    TempAssets assets;
    auto first = std::make_unique<plat::HeadlessPlatform>(assets.root(), "en");
    {
        plat::HeadlessPlatform second(assets.root(), "en");
        second.renderer().beginFrame(eng::Color{1, 1, 1, 1});
        second.renderer().drawText("two", {0, 0, 300, 100}, 32, eng::Color{0, 0, 0, 1}, eng::TextAlign::Left);
        second.renderer().endFrame();
    }
    // The second one's end must not take the font library from under the first.
    eng::Renderer& r = first->renderer();
    r.beginFrame(eng::Color{1, 1, 1, 1});
    r.drawText("one", {0, 0, 300, 100}, 32, eng::Color{0, 0, 0, 1}, eng::TextAlign::Left);
    r.endFrame();
    ASSERT_TRUE(r.saveScreenshot(assets.file("one.png")));
    Image img(assets.file("one.png"));
    // Black text on white: a pixel with red under 128 belongs to a glyph. If no text were drawn
    // the count would stay 0, and the low bound of 50 avoids depending on the font's exact shapes.
    int dark = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) dark += img.at(x, y).r < 128;
    EXPECT_GT(dark, 50);
}

}  // namespace

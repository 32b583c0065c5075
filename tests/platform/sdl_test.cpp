// The windowed backend: input mapping, key names, languages, sound on SDL2_mixer,
// and the window itself on SDL's offscreen video driver (no display needed).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fixtures.h"
#include "platform/sdl/language.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_platform.h"

using namespace fixtures;
using Type = eng::InputEvent::Type;

namespace {

// Feeds hand-made SDL events to the input translator and drives the audio and window classes on
// SDL drivers that need no hardware, checking what comes out. The small builders down to plain()
// each fill one kind of event, and SdlInputTest::feed turns a list of them into engine events. The
// sound and window tests write their own assets into a temporary folder, then look at playing
// state, captured log lines and screenshots. SDL hints are shared by the whole process and take
// effect when a driver is opened, so each such test sets them before it constructs anything. Where
// the offscreen driver gives no window or does not resize, the window tests that depend on it skip
// instead of failing.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.button.which = which;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e;
    // SDL_Event is a union, so setting the motion fields alone would leave the rest as stack
    // garbage; zeroing first gives the same event on each run.
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// x and y are fractions of the window from 0 to 1, as SDL reports touches, not points as in the
// mouse builders: 0.5 is the middle at any window size.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event key(Uint32 type, SDL_Scancode code, bool repeat = false) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.key.keysym.scancode = code;
    // SDL sets repeat on the key-downs it generates while a key is held, and the translator is
    // expected to drop those.
    e.key.repeat = repeat;
    return e;
}

SDL_Event windowEvent(Uint8 what) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    // Window events share one type, and this sub-code tells them apart; the app-wide background
    // and foreground events have types of their own and come from plain().
    e.window.event = what;
    return e;
}

SDL_Event plain(Uint32 type) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

// A window of 500 x 400 points on a display of twice the density: the renderer's
// output is 1000 x 800 pixels, the screen 450 x 800 of them at x = 275.
class SdlInputTest : public ::testing::Test {
protected:
    // Both sizes are needed: the letterbox is in output pixels, while mouse events arrive in
    // window points, here two pixels to a point.
    void SetUp() override { input.setGeometry(plat::Letterbox::fit(1000, 800), 500, 400); }
    // Translates the events in order through the one translator, so a press or a pause early in
    // the list affects how later ones are read. The result holds only what was let through, and is
    // often shorter than the input.
    std::vector<eng::InputEvent> feed(std::initializer_list<SDL_Event> events) {
        std::vector<eng::InputEvent> out;
        for (const SDL_Event& e : events) input.translate(e, out);
        return out;
    }
    // GoogleTest builds a new fixture for each test, so no held button, finger or pause reason
    // carries over from another test.
    plat::InputTranslator input;
};

TEST_F(SdlInputTest, MousePressMapsThroughDensityAndLetterbox) {
    auto out = feed({mouseMotion(250, 200),  // not pressed: no move
                     mouseButton(SDL_MOUSEBUTTONDOWN, 250, 200), mouseMotion(137, 0),
                     mouseButton(SDL_MOUSEBUTTONUP, 362, 400)});
    // Four events went in and three come out. This has to be an ASSERT, since the lines below
    // index into out.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].type, Type::PointerDown);
    // 250 points are 500 pixels; less the bar of 275 and divided by the scale of 0.625, that is
    // 360. Vertically, 200 points are 400 pixels, and 400 / 0.625 = 640.
    EXPECT_NEAR(out[0].x, 360, 0.01);  // the middle of the window is the middle of the screen
    EXPECT_NEAR(out[0].y, 640, 0.01);
    EXPECT_EQ(out[1].type, Type::PointerMove);
    // 137 points are 274 pixels, one short of the screen's left edge, and -1 / 0.625 = -1.6.
    // Positions on the bars are passed on as they are, not clamped to the screen, so a drag can
    // leave it.
    EXPECT_NEAR(out[1].x, -1.6, 0.01);  // on the left bar
    EXPECT_NEAR(out[1].y, 0, 0.01);
    EXPECT_EQ(out[2].type, Type::PointerUp);
    // 362 points are 724 pixels, and (724 - 275) / 0.625 = 718.4, just inside the right edge at
    // 720.
    EXPECT_NEAR(out[2].x, 718.4, 0.01);
    EXPECT_NEAR(out[2].y, 1280, 0.01);
}

TEST_F(SdlInputTest, OnlyTheLeftButtonAndRealMouseCount) {
    auto out = feed({mouseButton(SDL_MOUSEBUTTONDOWN, 250, 200, SDL_BUTTON_RIGHT),
                     mouseButton(SDL_MOUSEBUTTONUP, 250, 200, SDL_BUTTON_RIGHT),
                     // what SDL makes up from a touch: the finger events stand for it
                     mouseButton(SDL_MOUSEBUTTONDOWN, 250, 200, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
                     mouseMotion(260, 200, SDL_TOUCH_MOUSEID),
                     mouseButton(SDL_MOUSEBUTTONUP, 250, 200, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
                     mouseButton(SDL_MOUSEBUTTONUP, 250, 200)});  // a release never pressed here
    EXPECT_TRUE(out.empty());
}

TEST_F(SdlInputTest, FirstFingerIsThePointer) {
    auto out = feed({finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f), finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f),
                     finger(SDL_FINGERMOTION, 8, 0.2f, 0.2f), finger(SDL_FINGERUP, 8, 0.2f, 0.2f),
                     finger(SDL_FINGERMOTION, 7, 0.5f, 1.0f), finger(SDL_FINGERUP, 7, 0.5f, 1.0f),
                     finger(SDL_FINGERDOWN, 8, 0.5f, 0.0f)});
    // Finger 8 gives nothing while finger 7 is down: its press, move and release are all dropped.
    // That leaves three events from finger 7 and the last press of finger 8.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].type, Type::PointerDown);
    EXPECT_NEAR(out[0].x, 360, 0.01);
    EXPECT_NEAR(out[0].y, 640, 0.01);
    EXPECT_EQ(out[1].type, Type::PointerMove);
    // The bottom of the window, 1.0, is pixel 800 of the output, and 800 / 0.625 = 1280.
    EXPECT_NEAR(out[1].y, 1280, 0.01);
    EXPECT_EQ(out[2].type, Type::PointerUp);
    EXPECT_EQ(out[3].type, Type::PointerDown);  // the next finger after the first let go
    EXPECT_NEAR(out[3].y, 0, 0.01);
}

TEST_F(SdlInputTest, KeysByNameWithoutRepeats) {
    auto out = feed({key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT), key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, true),
                     key(SDL_KEYUP, SDL_SCANCODE_LSHIFT), key(SDL_KEYDOWN, SDL_SCANCODE_F13),
                     key(SDL_KEYDOWN, SDL_SCANCODE_C)});
    // Of the five events two vanish: the repeat of the shift key, and F13, which has no name in
    // the game.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].type, Type::KeyDown);
    EXPECT_EQ(out[0].key, "LeftShift");
    EXPECT_EQ(out[1].type, Type::KeyUp);
    EXPECT_EQ(out[1].key, "LeftShift");
    EXPECT_EQ(out[2].key, "C");
}

TEST(KeyName, NamesTheKeysTheGameUses) {
    // The names are the strings that key events carry. Two scancodes may share one: the Android
    // back key answers as Escape, so the game handles both alike.
    const std::pair<SDL_Scancode, const char*> table[] = {
        {SDL_SCANCODE_LSHIFT, "LeftShift"}, {SDL_SCANCODE_RSHIFT, "RightShift"}, {SDL_SCANCODE_LCTRL, "LeftCtrl"},
        {SDL_SCANCODE_ESCAPE, "Escape"},    {SDL_SCANCODE_SPACE, "Space"},       {SDL_SCANCODE_RETURN, "Return"},
        {SDL_SCANCODE_AC_BACK, "Escape"},
        {SDL_SCANCODE_A, "A"},              {SDL_SCANCODE_Z, "Z"},               {SDL_SCANCODE_M, "M"},
        {SDL_SCANCODE_0, "0"},              {SDL_SCANCODE_1, "1"},               {SDL_SCANCODE_9, "9"},
    };
    for (auto [code, name] : table) {
        ASSERT_NE(plat::keyName(code), nullptr) << name;
        EXPECT_STREQ(plat::keyName(code), name);
    }
    // A null pointer is the answer for a key without a name, so callers have to test for it before
    // using the result as text.
    EXPECT_EQ(plat::keyName(SDL_SCANCODE_F13), nullptr);
    EXPECT_EQ(plat::keyName(SDL_SCANCODE_UNKNOWN), nullptr);
}

TEST_F(SdlInputTest, PauseAndResumeOnlyOnAChange) {
    auto out = feed({windowEvent(SDL_WINDOWEVENT_RESTORED),  // un-maximising: not a resume
                     windowEvent(SDL_WINDOWEVENT_MINIMIZED), plain(SDL_APP_DIDENTERBACKGROUND),
                     windowEvent(SDL_WINDOWEVENT_RESTORED), plain(SDL_APP_DIDENTERFOREGROUND), plain(SDL_QUIT)});
    // Minimising and entering the background are two reasons for one pause, and the two ways back
    // give one resume. With the first restore ignored, six events come down to three.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].type, Type::Pause);
    EXPECT_EQ(out[1].type, Type::Resume);
    EXPECT_EQ(out[2].type, Type::Quit);
}

TEST(KeyName, FullscreenToggleIsF11OrAltEnter) {
    struct Case {
        SDL_Scancode code;
        Uint16 mod;
        bool toggles;
    };
    // F11 toggles even with a modifier held, while Return and keypad Enter need Alt, from either
    // side. Alt with another key, such as Escape, does nothing.
    const Case table[] = {
        {SDL_SCANCODE_F11, KMOD_NONE, true},        {SDL_SCANCODE_F11, KMOD_LSHIFT, true},
        {SDL_SCANCODE_RETURN, KMOD_LALT, true},     {SDL_SCANCODE_KP_ENTER, KMOD_RALT, true},
        {SDL_SCANCODE_RETURN, KMOD_NONE, false},    {SDL_SCANCODE_RETURN, KMOD_LCTRL, false},
        {SDL_SCANCODE_F10, KMOD_NONE, false},       {SDL_SCANCODE_ESCAPE, KMOD_LALT, false},
    };
    for (const Case& c : table) {
        // Value-initialised, so the virtual key code stays zero and the answer can come only from
        // the scancode and the modifiers.
        SDL_Keysym k{};
        k.scancode = c.code;
        k.mod = c.mod;
        EXPECT_EQ(plat::isFullscreenToggle(k), c.toggles) << SDL_GetScancodeName(c.code) << " mod " << c.mod;
    }
}

TEST_F(SdlInputTest, LosingFocusPausesUntilEveryReasonIsGone) {
    // Minimising also takes the focus; the window is back only once it has both.
    auto out = feed({windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), windowEvent(SDL_WINDOWEVENT_MINIMIZED),
                     windowEvent(SDL_WINDOWEVENT_RESTORED), windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
                     windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)});
    // The first focus loss pauses and minimising adds nothing. The game resumes once, after both
    // the restore and the focus gain; the second gain is no change, and the last loss pauses
    // again.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].type, Type::Pause);
    EXPECT_EQ(out[1].type, Type::Resume);
    EXPECT_EQ(out[2].type, Type::Pause);
}

TEST_F(SdlInputTest, PressHeldAcrossAPauseIsForgotten) {
    auto out = feed({finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f), plain(SDL_APP_WILLENTERBACKGROUND),
                     plain(SDL_APP_DIDENTERFOREGROUND), finger(SDL_FINGERDOWN, 2, 0.5f, 0.5f)});
    // The release of finger 1 never arrives. Were it still held after the pause, finger 2 would
    // count as a second finger and be dropped, and only three events would come out.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3].type, Type::PointerDown);
}

TEST(Language, CodeFromLocaleNames) {
    // Region, encoding and modifier are cut off and the letters made lower case, so sr_RS@latin
    // gives sr. Codes of two and three letters both pass; one letter, digits, a space inside, or
    // the C and POSIX locales give no code.
    const std::pair<const char*, const char*> table[] = {
        {"ja_JP.UTF-8", "ja"}, {"en-US", "en"}, {"EN", "en"}, {"de", "de"}, {"fil_PH", "fil"},
        {"sr_RS@latin", "sr"}, {"C", ""},       {"POSIX", ""}, {"", ""},     {"x", ""},
        {"12", ""},            {"e n", ""},
    };
    for (auto [locale, code] : table) EXPECT_EQ(eng::languageCode(locale), code) << locale;
}

TEST(Language, SystemLanguageIsAlwaysACode) {
    // The language depends on the machine running the test, so no fixed value can be expected. The
    // check is instead that shortening the answer once more leaves it unchanged.
    std::string lang = plat::detectSystemLanguage();
    EXPECT_EQ(eng::languageCode(lang), lang);
}

// ---------------------------------------------------------------------------------
// Sound, on SDL's dummy audio driver (it mixes in real time into nothing).

// A short 16-bit mono WAV of a tone.
std::string toneWav(int milliseconds) {
    // Multiplying before dividing keeps the fraction of a second: 22050 * 300 / 1000 is 6615
    // samples, or 13230 bytes of data. The product has to fit an int, which holds for clips up to
    // about 97 seconds.
    const int rate = 22050, samples = rate * milliseconds / 1000;
    std::string data;
    // WAV numbers are little-endian. Writing them byte by byte, lowest first, gives the same file
    // whatever the byte order of the host.
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) data += char((v >> (8 * i)) & 0xff); };
    auto u16 = [&](std::uint16_t v) { data += char(v & 0xff); data += char(v >> 8); };
    data += "RIFF";
    // The RIFF size counts everything after this field: 4 bytes for WAVE, 24 for the format chunk
    // with its header and 8 for the data header make 36, then two bytes per sample.
    u32(36 + samples * 2);
    data += "WAVEfmt ";
    // In order: chunk length 16, format 1 for plain PCM, one channel, sample rate, bytes per
    // second, bytes per sample frame, bits per sample. The rate times 2 and the 2 after it follow
    // from 16-bit mono and must change with it.
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    data += "data";
    u32(samples * 2);
    // A square wave with a period of 50 samples, so 22050 / 50 = 441 Hz. The cast turns -8000 into
    // its two's complement bit pattern, which is what signed 16-bit samples need.
    for (int i = 0; i < samples; ++i) u16(std::uint16_t((i % 50 < 25) ? 8000 : -8000));
    return data;
}

class SdlAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        assets.write("sounds/loop.wav", toneWav(300));
        assets.write("sounds/se.wav", toneWav(300));
        // A file that exists but cannot be decoded, as distinct from missing.ogg in the test
        // below, which is never written.
        assets.write("sounds/bad.ogg", "not a sound");
    }
    TempAssets assets;
};

TEST_F(SdlAudioTest, PlaysStopsAndSkipsBrokenClips) {
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    // Captured before the audio is opened, so that the constructor's own messages are there to
    // explain a failure of the next assertion.
    LogCapture log;
    plat::SdlAudio audio(assets.root());
    ASSERT_FALSE(audio.silent()) << (log.lines.empty() ? "" : log.lines.back());

    audio.play(eng::AudioBus::Music, "sounds/loop.wav", true);
    EXPECT_TRUE(audio.isPlaying(eng::AudioBus::Music));
    // The buses are tracked apart: music playing must not make the effects look busy.
    EXPECT_FALSE(audio.isPlaying(eng::AudioBus::Effects));
    SDL_Delay(400);  // longer than the clip: it loops
    EXPECT_TRUE(audio.isPlaying(eng::AudioBus::Music));

    audio.playOneShot(eng::AudioBus::Effects, "sounds/se.wav");
    EXPECT_TRUE(audio.isPlaying(eng::AudioBus::Effects));
    audio.stop(eng::AudioBus::Effects);
    EXPECT_FALSE(audio.isPlaying(eng::AudioBus::Effects));
    EXPECT_TRUE(audio.isPlaying(eng::AudioBus::Music)) << "stopping effects leaves the music";

    // A clip that cannot load replaces the music with nothing, and is logged once.
    audio.play(eng::AudioBus::Music, "sounds/bad.ogg", true);
    EXPECT_FALSE(audio.isPlaying(eng::AudioBus::Music));
    audio.play(eng::AudioBus::Music, "sounds/bad.ogg", true);
    audio.playOneShot(eng::AudioBus::Effects, "sounds/missing.ogg");
    audio.playOneShot(eng::AudioBus::Effects, "sounds/missing.ogg");
    // Each bad clip was asked for twice but is reported once, so an effect fired over and over
    // cannot flood the log.
    EXPECT_EQ(log.count("sound sounds/bad.ogg:"), 1);
    EXPECT_EQ(log.count("sound sounds/missing.ogg:"), 1);
    EXPECT_FALSE(audio.isPlaying(eng::AudioBus::Effects));

    // More one-shots than channels: the oldest give way, nothing fails.
    for (int i = 0; i < plat::SdlAudio::kChannels + 4; ++i) audio.playOneShot(eng::AudioBus::Effects, "sounds/se.wav");
    // Four requests more than there are channels have been made, all within the 300 ms a clip
    // lasts, so the channels were really full.
    EXPECT_TRUE(audio.isPlaying(eng::AudioBus::Effects));
    audio.stop(eng::AudioBus::Effects);
    EXPECT_FALSE(audio.isPlaying(eng::AudioBus::Effects));

    audio.play(eng::AudioBus::Music, "sounds/loop.wav", false);
    // Stopped at once, long before the clip could end by itself, so the next line sees the effect
    // of stop() and not of the clip running out.
    audio.stop(eng::AudioBus::Music);
    EXPECT_FALSE(audio.isPlaying(eng::AudioBus::Music));
}

TEST_F(SdlAudioTest, WithoutADeviceItRunsSilentAndKeepsTheState) {
    // SDL finds no driver of this name, so opening the device fails, as on a machine without
    // sound.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "no-such-driver");
    LogCapture log;
    {
        plat::SdlAudio audio(assets.root());
        EXPECT_TRUE(audio.silent());
        EXPECT_EQ(log.count("the game runs silent"), 1);
        audio.play(eng::AudioBus::Music, "sounds/loop.wav", true);
        audio.playOneShot(eng::AudioBus::Effects, "sounds/se.wav");
        audio.setVolume(eng::AudioBus::Music, 0.5f);
        // With no mixer to ask, the state comes from what was requested: looping music counts as
        // playing until it is stopped. A one-shot leaves no such state behind, so the effects bus
        // stays idle.
        EXPECT_TRUE(audio.isPlaying(eng::AudioBus::Music));
        EXPECT_FALSE(audio.isPlaying(eng::AudioBus::Effects));
        audio.stop(eng::AudioBus::Music);
        EXPECT_FALSE(audio.isPlaying(eng::AudioBus::Music));
    }
    // Hints belong to the process, so the name that opens nothing would otherwise outlive this
    // test.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
}

// ---------------------------------------------------------------------------------
// The window, on the offscreen video driver.

class SdlPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        // No GL anywhere, not even behind the window surface: the system's GL
        // drivers keep allocations past exit, which the sanitiser build's leak
        // check would count. This also takes the software fallback path.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        // The render driver hint covers only the renderer; this one stops SDL from putting the
        // window surface on a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        std::string error;
        platform = plat::SdlPlatform::create(assets.root(), &error);
        // A skip in SetUp keeps the test body from running, so the bodies can use platform without
        // testing it. TearDown still runs, and there resetting an empty pointer does nothing.
        if (!platform) GTEST_SKIP() << "no offscreen window here: " << error;
    }
    void TearDown() override {
        // The window goes first, while the hints it was opened with still stand; clearing them
        // then leaves the next test a clean start.
        platform.reset();
        SDL_ResetHints();
    }
    TempAssets assets;
    std::unique_ptr<plat::SdlPlatform> platform;
};

TEST(RendererChoice, SoftwareOnlyWhereTheGlIsSoftware) {
    struct Case {
        const char* gl;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"LLVMPIPE", true},
        {"softpipe", true},
        {"Google SwiftShader", true},
        {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
        {"Software Rasterizer", true},
        {"Apple Software Renderer", true},
        // Real GPUs, some of whose drivers also name LLVM.
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"Apple M1", false},
        {"virgl (llvm)", false},
        {"", false},  // not a GL renderer, or its string could not be read
    };
    // Letter case does not matter, and the word LLVM alone is not enough: the Radeon string names
    // it as its shader compiler and still counts as hardware.
    for (auto& c : cases) EXPECT_EQ(plat::isSoftwareGl(c.gl), c.software) << c.gl;
}

TEST(SdlPlatformCreate, NoDisplayGivesOneLineReason) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "no-such-display");
    std::string error;
    auto p = plat::SdlPlatform::create("/nonexistent", &error);
    // Cleared before the checks, so the unusable driver name is gone whichever of them fails.
    SDL_ResetHints();
    EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find("cannot open a window"), std::string::npos) << error;
}

TEST_F(SdlPlatformTest, WindowIsPortraitAndLetterboxesTheScreen) {
    int w = 0, h = 0;
    SDL_GetWindowSize(platform->window(), &w, &h);
    EXPECT_LT(w, h);
    // The cast avoids integer division, which would give 0 for a window taller than wide. The
    // tolerance allows for sizes rounded to whole pixels.
    EXPECT_NEAR(double(w) / h, 9.0 / 16, 0.02);
    EXPECT_STREQ(SDL_GetWindowTitle(platform->window()), "Garden Escape");

    eng::Renderer& r = platform->renderer();
    r.beginFrame(eng::Color{1, 1, 1, 1});
    // The picture fills the top half of the 720 by 1280 stage; the rest keeps the white the frame
    // began with.
    ASSERT_TRUE(r.drawPicture("art/red.svg", {0, 0, 720, 640}, eng::Color{1, 1, 1, 1}, 0));
    r.endFrame();
    // The window does not wait for a picture: the frame is drawn once it is made.
    for (int i = 0; i < 2000 && platform->sdlRenderer().frameHeldBack(); ++i) {
        // The number of rounds is limited, so a picture that never gets made ends in a failed
        // check below and not in a hang.
        SDL_Delay(1);
        r.finishPrefetched(0.01);
    }
    ASSERT_TRUE(r.saveScreenshot(assets.file("window.png")));
    Image img(assets.file("window.png"));
    const plat::Letterbox& box = platform->sdlRenderer().letterbox();
    // A screenshot holds the letterboxed screen alone, without the bars, so its size is that of
    // the box and not of the window.
    EXPECT_EQ(img.w(), box.w);
    EXPECT_EQ(img.h(), box.h);
    EXPECT_TRUE(near(img.at(img.w() / 2, img.h() / 4), kRed)) << img.at(img.w() / 2, img.h() / 4);
    EXPECT_TRUE(near(img.at(img.w() / 2, img.h() * 3 / 4), kWhite)) << img.at(img.w() / 2, img.h() * 3 / 4);
}

// Thousands of overlapping outlined circles: seconds to rasterise.
std::string slowSvg() {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="720" height="900" viewBox="0 0 720 900">)";
    // A fixed seed gives the same run of numbers each time. The generator relies on unsigned
    // wrap-around at 32 bits, and next() drops the lowest 8 bits because those repeat after short
    // cycles.
    std::uint32_t seed = 1;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 3000; ++i) {
        char c[160];
        // Radii run from 150 to 399, so 3000 circles cover the stage many times over. The fill is
        // at most fffffe, never pure white, which matters because the test counts white pixels to
        // tell whether the picture is there.
        std::snprintf(c, sizeof c, R"(<circle cx="%u" cy="%u" r="%u" fill="#%06x" stroke="#3b2f2f" stroke-width="4"/>)",
                      next(720), next(900), 150 + next(250), next(0xffffff));
        svg += c;
    }
    // A picture no earlier run made: the picture store must not have it ready.
    svg += "<!-- " + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + " -->";
    return svg + "</svg>";
}

int whitePixels(const Image& img, int h) {
    // Looks at every fourth pixel of every fourth row in the top h rows, starting at 0, which is
    // plenty for large areas and much quicker. h must not exceed the height of the image.
    int n = 0;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < img.w(); x += 4) n += near(img.at(x, y), kWhite);
    return n;
}

// A picture that takes seconds to make never holds up a frame: the last whole frame
// stays on screen until it is ready, and quitting does not wait for it either.
TEST_F(SdlPlatformTest, SlowPictureNeverHoldsUpTheFrameLoop) {
    assets.write("art/slow.svg", slowSvg());
    plat::SdlRenderer& r = platform->sdlRenderer();
    const plat::Letterbox& box = r.letterbox();
    // One complete white frame first: this is the last whole frame that has to stay on screen
    // while the picture is being made.
    r.beginFrame(eng::Color{1, 1, 1, 1});
    r.endFrame();
    r.beginFrame(eng::Color{1, 1, 1, 1});
    // True although nothing has been rasterised yet: the call accepts the picture and does not
    // wait for it.
    EXPECT_TRUE(r.drawPicture("art/slow.svg", {0, 0, 720, 900}, eng::Color{1, 1, 1, 1}, 0));
    // Lies below the picture and needs no rasterising, so it shows whether a held frame is kept
    // back whole or put on screen in part.
    r.fillRect({0, 1000, 720, 100}, eng::Color{1, 0, 0, 1});
    r.endFrame();
    // endFrame came back with the picture still being made, and showed nothing of it.
    EXPECT_TRUE(r.frameHeldBack());
    EXPECT_EQ(r.pictureWaitCount(), 0);
    ASSERT_TRUE(r.saveScreenshot(assets.file("held.png")));
    Image held(assets.file("held.png"));
    // The number of samples whitePixels() takes, with both divisions rounded up because it starts
    // at 0. For a box of 450 by 800 the picture ends at row 562, giving 141 rows of 113 samples,
    // 15933 in all.
    int cells = ((box.h * 900 / 1280 + 3) / 4) * ((held.w() + 3) / 4);
    EXPECT_EQ(whitePixels(held, box.h * 900 / 1280), cells) << "the last whole frame, all white";

    // The frame loop's wait for the next frame draws it the moment it is ready, with the
    // rest of its frame, rather than leaving it to a later frame.
    for (int i = 0; i < 6000 && r.frameHeldBack(); ++i) platform->waitUntil(platform->now() + 0.01);
    // The loop above gives up after 6000 waits of 10 ms, about a minute; this check tells running
    // out of time apart from a wrong picture.
    ASSERT_FALSE(r.frameHeldBack());
    ASSERT_TRUE(r.saveScreenshot(assets.file("shown.png")));
    Image shown(assets.file("shown.png"));
    EXPECT_LT(whitePixels(shown, box.h * 900 / 1280), cells / 10) << "the circles cover the stage";
    EXPECT_TRUE(near(shown.at(shown.w() / 2, box.h * 1050 / 1280), kRed));

    // Quitting while another one is being made (whole, on one worker) leaves it behind.
    r.setPictureBanding(false);
    r.beginFrame(eng::Color{1, 1, 1, 1});
    // A different size from before, so the finished raster of 720 by 900 cannot serve and the work
    // starts afresh.
    r.drawPicture("art/slow.svg", {0, 0, 700, 880}, eng::Color{1, 1, 1, 1}, 0);
    r.endFrame();
    EXPECT_TRUE(r.frameHeldBack());
    LogCapture log;
    // Destroys the renderer too, so r and box dangle from here on. The reset in TearDown then
    // finds nothing left to do.
    platform.reset();
    EXPECT_EQ(log.count("quitting with a picture still being rasterised"), 1);
}

TEST_F(SdlPlatformTest, ResizeMovesTheLetterboxAndThePointerMapping) {
    SDL_SetWindowSize(platform->window(), 1000, 800);
    std::vector<eng::InputEvent> out;
    // The resize reaches the letterbox and the pointer mapping through the event queue, so they
    // still hold the old geometry until it is polled.
    platform->pollEvents(out);
    const plat::Letterbox& box = platform->sdlRenderer().letterbox();
    if (box.outputW != 1000) GTEST_SKIP() << "this video driver does not resize windows";
    // The height is the limit: 800 / 1280 = 0.625 against 1000 / 720 = 1.39. The screen is then
    // 450 wide, leaving (1000 - 450) / 2 = 275 on each side.
    EXPECT_NEAR(box.scale, 0.625, 1e-4);
    EXPECT_EQ(box.x, 275);

    // The first poll may have delivered events of its own, and the check below expects exactly
    // one.
    out.clear();
    // The middle of the screen: 275 for the bar plus half of 450. A point is one pixel here,
    // unlike in SdlInputTest, so the position is not doubled.
    SDL_Event down = mouseButton(SDL_MOUSEBUTTONDOWN, 275 + 225, 400);
    SDL_PushEvent(&down);
    platform->pollEvents(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].x, 360, 0.5);
    EXPECT_NEAR(out[0].y, 640, 0.5);
}

// The window's place outlives the run in its own file; a file that does not hold
// one, or a place off every display, gives the first place instead.
TEST(SdlPlatformWindowFile, PlaceIsKeptAndBadOnesAreIgnored) {
    // SDL_Quit clears the hints: set again before each window.
    auto hints = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    };
    hints();
    TempAssets assets;
    plat::SdlOptions options;
    options.windowStateFile = assets.file("window.json");
    // Each call is a complete run: it opens a window from the state file, reads its size and
    // closes it again on return. False means that no window opened, and w and h are then left
    // alone.
    auto size = [&](int* w, int* h) {
        hints();
        std::string error;
        auto p = plat::SdlPlatform::create(assets.root(), &error, options);
        if (!p) return false;
        SDL_GetWindowSize(p->window(), w, h);
        return true;
    };
    // The size of the first window, opened before any state file exists. It is the yardstick for
    // the bad files below, so the test does not depend on a particular default.
    int w0 = 0, h0 = 0;
    {
        std::string error;
        auto p = plat::SdlPlatform::create(assets.root(), &error, options);
        if (!p) {
            // This test has no fixture to tidy up after it, so each early way out clears the hints
            // itself.
            SDL_ResetHints();
            GTEST_SKIP() << "no offscreen window here: " << error;
        }
        SDL_GetWindowSize(p->window(), &w0, &h0);
        SDL_SetWindowSize(p->window(), 300, 420);
        std::vector<eng::InputEvent> out;
        // Lets the platform take in the new size before the block ends and the window closes.
        p->pollEvents(out);
        int w = 0, h = 0;
        SDL_GetWindowSize(p->window(), &w, &h);
        if (w != 300) {
            SDL_ResetHints();
            GTEST_SKIP() << "this video driver does not resize windows";
        }
    }
    int w = 0, h = 0;
    ASSERT_TRUE(size(&w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 420);

    // Besides text that is not a JSON object, these cover a width given as a string, a place far
    // off every display, and a window too small to use.
    const char* bad[] = {"", "{", "[1,2]", "{\"x\":0,\"y\":0,\"w\":\"300\",\"h\":420}",
                         "{\"x\":-90000,\"y\":-90000,\"w\":300,\"h\":420}", "{\"x\":0,\"y\":0,\"w\":1,\"h\":1}"};
    for (const char* text : bad) {
        // Replaces the whole file each time, so whatever the previous run left in it cannot hide
        // the bad text.
        assets.write("window.json", text);
        ASSERT_TRUE(size(&w, &h)) << text;
        EXPECT_EQ(w, w0) << text;
        EXPECT_EQ(h, h0) << text;
    }
    SDL_ResetHints();
}

TEST_F(SdlPlatformTest, ClockWaitsAndServicesAnswer) {
    double t0 = platform->now();
    platform->waitUntil(t0 + 0.02);
    double t1 = platform->now();
    EXPECT_GE(t1, t0 + 0.02);
    // Generous on purpose: waking late is normal on a busy machine, while waking early, checked
    // above, is not allowed.
    EXPECT_LT(t1, t0 + 0.2);
    platform->waitUntil(t0);  // in the past: at once
    EXPECT_LT(platform->now() - t1, 0.01);

    LogCapture log;
    EXPECT_FALSE(platform->openUrl("file:///etc/passwd"));
    EXPECT_FALSE(platform->openUrl("javascript:alert(1)"));
    // Both addresses are turned down by their scheme, and each refusal leaves its own log line.
    EXPECT_EQ(log.count("openUrl: refused"), 2);

    EXPECT_EQ(platform->networkStatus(), eng::NetworkStatus::LocalNetwork);
    platform->setLanguage("pt_BR");
    // A language set by hand is shortened in the same way as a locale name, so callers see pt and
    // not pt_BR.
    EXPECT_EQ(platform->systemLanguage(), "pt");
    platform->setLanguage("");
    EXPECT_EQ(platform->systemLanguage(), plat::detectSystemLanguage());
    platform->setVsync(false);  // no crash with or without support
}

}  // namespace

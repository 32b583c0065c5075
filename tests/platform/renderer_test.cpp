// The shared SDL drawing, seen through real frames: what a screenshot holds.
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "fixtures.h"
#include "platform/headless/headless_platform.h"
#include "platform/sdl/sdl_renderer.h"

using namespace fixtures;

namespace {

constexpr eng::Color kClearWhite{1, 1, 1, 1};
constexpr eng::Color kNoTint{1, 1, 1, 1};

class RendererTest : public ::testing::Test {
protected:
    TempAssets assets;
    plat::HeadlessPlatform platform{assets.root(), "en"};
    eng::Renderer& r = platform.renderer();
    plat::SdlRenderer& sdl = platform.sdlRenderer();

    // Ends the frame and reads it back.
    std::unique_ptr<Image> finish() {
        r.endFrame();
        std::string file = assets.file("shot.png");
        EXPECT_TRUE(r.saveScreenshot(file));
        return std::make_unique<Image>(file);
    }
};

TEST_F(RendererTest, PictureFillsItsRectAndNothingElse) {
    r.beginFrame(kClearWhite);
    ASSERT_TRUE(r.drawPicture("art/red.svg", {100, 200, 300, 150}, kNoTint, 0));
    auto img = finish();
    ASSERT_EQ(img->w(), 720);
    ASSERT_EQ(img->h(), 1280);
    // Corners just inside, and the pixels just outside each edge.
    for (auto [x, y] : {std::pair{100, 200}, {399, 200}, {100, 349}, {399, 349}, {250, 275}})
        EXPECT_TRUE(near(img->at(x, y), kRed)) << x << "," << y << " " << img->at(x, y);
    for (auto [x, y] : {std::pair{99, 275}, {400, 275}, {250, 199}, {250, 350}, {0, 0}, {719, 1279}})
        EXPECT_TRUE(near(img->at(x, y), kWhite)) << x << "," << y << " " << img->at(x, y);
}

TEST_F(RendererTest, GradientRunsAcrossTheDrawnWidth) {
    r.beginFrame(kClearWhite);
    ASSERT_TRUE(r.drawPicture("art/gradient.svg", {0, 0, 400, 40}, kNoTint, 0));
    auto img = finish();
    int left = img->at(10, 20).r, middle = img->at(200, 20).r, right = img->at(390, 20).r;
    EXPECT_LT(left, 30);
    EXPECT_NEAR(middle, 128, 20);
    EXPECT_GT(right, 225);
    EXPECT_EQ(img->at(200, 20).r, img->at(200, 20).g);  // grey, not tinted
}

TEST_F(RendererTest, TintMultipliesColourAndAlphaBlends) {
    r.beginFrame(eng::Color{0, 0, 1, 1});
    r.drawPicture("art/white.svg", {0, 0, 100, 100}, eng::Color{0, 1, 0, 1}, 0);    // green tint, opaque
    r.drawPicture("art/red.svg", {200, 0, 100, 100}, eng::Color{1, 1, 1, 0.5f}, 0);  // half over blue
    r.drawPicture("art/red.svg", {400, 0, 100, 100}, eng::Color{1, 1, 1, 0}, 0);     // invisible
    auto img = finish();
    EXPECT_TRUE(near(img->at(50, 50), kGreen)) << img->at(50, 50);
    EXPECT_TRUE(near(img->at(250, 50), Pixel{128, 0, 127}, 4)) << img->at(250, 50);
    EXPECT_TRUE(near(img->at(450, 50), kBlue)) << img->at(450, 50);
}

// halves.svg is 200 x 100, red on the left, blue on the right; drawn at
// {100, 100, 200, 100} its centre is (200, 150). Angles turn clockwise.
struct RotationCase {
    float degrees;
    Pixel left, right, top, bottom;  // probes at (130,150) (270,150) (200,70) (200,230)
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.degrees << " degrees"; }

class RotationTest : public RendererTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationTest, TurnsAboutTheCentre) {
    const RotationCase& c = GetParam();
    r.beginFrame(kClearWhite);
    ASSERT_TRUE(r.drawPicture("art/halves.svg", {100, 100, 200, 100}, kNoTint, c.degrees));
    auto img = finish();
    EXPECT_TRUE(near(img->at(130, 150), c.left, 8)) << "left " << img->at(130, 150);
    EXPECT_TRUE(near(img->at(270, 150), c.right, 8)) << "right " << img->at(270, 150);
    EXPECT_TRUE(near(img->at(200, 70), c.top, 8)) << "top " << img->at(200, 70);
    EXPECT_TRUE(near(img->at(200, 230), c.bottom, 8)) << "bottom " << img->at(200, 230);
}

INSTANTIATE_TEST_SUITE_P(Angles, RotationTest,
                         ::testing::Values(RotationCase{0, kRed, kBlue, kWhite, kWhite},
                                           RotationCase{90, kWhite, kWhite, kRed, kBlue},
                                           RotationCase{180, kBlue, kRed, kWhite, kWhite},
                                           RotationCase{270, kWhite, kWhite, kBlue, kRed}));

// A big turned picture is kept turned from its first draw until it turns another
// way; the kept copy must give the pixels that turning it while drawing gives.
TEST_F(RendererTest, AKeptTurnedPictureDrawsAsOneTurnedWhileDrawing) {
    const eng::Rect at{101, 150, 400, 200};  // odd x: the centre on a half pixel
    const eng::Color tint{1, 0.8f, 0.6f, 0.7f};
    auto draw = [&](float degrees) {
        r.beginFrame(kClearWhite);
        r.fillRect({0, 0, 720, 640}, eng::Color{0.2f, 0.5f, 0.3f, 1});
        EXPECT_TRUE(r.drawPicture("art/halves.svg", at, tint, degrees));
        return finish();
    };
    std::size_t plain = 0;
    {
        r.beginFrame(kClearWhite);
        r.drawPicture("art/halves.svg", at, tint, 0);
        r.endFrame();
        plain = sdl.pictureCacheBytes();
    }
    auto kept = draw(17);
    EXPECT_GT(sdl.pictureCacheBytes(), plain) << "the turned copy is kept and counted";
    draw(40);  // turned another way: from now on turned while drawing
    EXPECT_EQ(sdl.pictureCacheBytes(), plain) << "the kept copy went when the angle changed";
    auto turned = draw(17);
    int differ = 0;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 720; ++x) {
            Pixel a = kept->at(x, y), b = turned->at(x, y);
            differ += a.r != b.r || a.g != b.g || a.b != b.b;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(near(kept->at(200, 250), Pixel{255 * 7 / 10 + 15, 45, 27}, 12)) << kept->at(200, 250);
}

TEST_F(RendererTest, SamePictureAtSameSizeRasterisesOnce) {
    for (int frame = 0; frame < 3; ++frame) {
        r.beginFrame(kClearWhite);
        r.drawPicture("art/red.svg", {0, 0, 100, 100}, kNoTint, 0);
        r.drawPicture("art/red.svg", {300, 300, 100.3f, 99.8f}, eng::Color{1, 0, 0, 0.5f}, 45);  // same pixels
        r.endFrame();
    }
    EXPECT_EQ(sdl.pictureRasterCount(), 1);

    r.beginFrame(kClearWhite);
    r.drawPicture("art/red.svg", {0, 0, 120, 100}, kNoTint, 0);
    r.endFrame();
    EXPECT_EQ(sdl.pictureRasterCount(), 2);

    // prepare does the work ahead; the draw after it is a hit.
    r.prepare("art/halves.svg", 400, 200);
    EXPECT_EQ(sdl.pictureRasterCount(), 3);
    r.beginFrame(kClearWhite);
    r.drawPicture("art/halves.svg", {10, 10, 400, 200}, kNoTint, 0);
    r.endFrame();
    EXPECT_EQ(sdl.pictureRasterCount(), 3);
}

TEST_F(RendererTest, CacheEvictsTheLeastRecentlyUsedAboveItsCap) {
    const std::size_t one = 100 * 100 * 4;  // a 100 x 100 texture
    sdl.setPictureCacheLimit(2 * one);
    auto draw = [&](const char* path) {
        r.beginFrame(kClearWhite);
        EXPECT_TRUE(r.drawPicture(path, {0, 0, 100, 100}, kNoTint, 0));
        r.endFrame();
    };
    draw("art/red.svg");
    draw("art/white.svg");
    draw("art/red.svg");     // a hit: red is now the most recent
    draw("art/halves.svg");  // 100 x 50 more: over the cap, the least recent goes
    EXPECT_EQ(sdl.pictureRasterCount(), 3);
    EXPECT_LE(sdl.pictureCacheBytes(), 2 * one);
    draw("art/red.svg");
    EXPECT_EQ(sdl.pictureRasterCount(), 3) << "red was used last and must have stayed";
    draw("art/white.svg");
    EXPECT_EQ(sdl.pictureRasterCount(), 4) << "white was least recent and must have gone";

    // A picture bigger than the whole cap is still drawn and kept until the next one.
    sdl.setPictureCacheLimit(one / 2);
    EXPECT_EQ(sdl.pictureCacheBytes(), one) << "everything but the newest goes";
    draw("art/white.svg");
    EXPECT_EQ(sdl.pictureRasterCount(), 4);
}

// After a move the game prefetches the stage just left first, then the others: one
// already made is kept for the frame like a new prefetch, and one that cannot fit
// beside them is not started (before, it was made, dropped, and made again after the
// next move; going back and forth made both stages' pictures every time).
TEST_F(RendererTest, APrefetchKeepsWhatItFindsAndStartsNothingThatCannotFit) {
    const std::size_t one = 100 * 100 * 4;
    sdl.setPictureCacheLimit(3 * one);
    auto draw = [&](const char* path) {
        r.beginFrame(kClearWhite);
        EXPECT_TRUE(r.drawPicture(path, {0, 0, 100, 100}, kNoTint, 0));
        r.endFrame();
    };
    draw("art/red.svg");    // the stage left
    draw("art/white.svg");  // the stage shown
    int made = sdl.pictureRasterCount();
    // Idle frames: the stage left, then two others; only one of them fits.
    r.prefetch("art/red.svg", 100, 100);
    r.prefetch("art/gradient.svg", 100, 10);    // a tenth of one: fits
    r.prefetch("art/halves.svg", 200, 100);     // two more: no room left
    EXPECT_EQ(sdl.pictureRasterCount(), made + 1) << "the one with no room was started";
    EXPECT_LE(sdl.pictureCacheBytes(), 3 * one);
    draw("art/red.svg");
    EXPECT_EQ(sdl.pictureRasterCount(), made + 1) << "the stage left was pushed out by a prefetch";
}

TEST_F(RendererTest, UnusablePictureReturnsFalseDrawsNothingAndLogsOnce) {
    assets.write("art/empty.svg", "");
    for (std::string path : {"art/missing.svg", "art/broken.svg", "art/empty.svg", "fonts/DejaVuSans.ttf", ""}) {
        SCOPED_TRACE(path);
        LogCapture log;
        EXPECT_FALSE(r.hasPicture(path));
        r.beginFrame(kClearWhite);
        EXPECT_FALSE(r.drawPicture(path, {0, 0, 200, 200}, kNoTint, 0));
        EXPECT_FALSE(r.drawPicture(path, {0, 0, 300, 300}, kNoTint, 0));
        r.prepare(path, 50, 50);
        auto img = finish();
        EXPECT_TRUE(near(img->at(100, 100), kWhite));
        int lines = 0;
        for (auto& l : log.lines) lines += l.find("picture " + path + ":") == 0;
        EXPECT_EQ(lines, 1);
    }
    EXPECT_TRUE(r.hasPicture("art/red.svg"));
    EXPECT_FALSE(r.hasPicture("art"));  // a folder
}

TEST_F(RendererTest, ScreenshotIsTheLastFinishedFrame) {
    LogCapture log;
    EXPECT_FALSE(r.saveScreenshot(assets.file("none.png")));  // nothing drawn yet
    EXPECT_EQ(log.count("no finished frame"), 1);

    r.beginFrame(eng::Color{1, 0, 0, 1});
    r.endFrame();
    r.beginFrame(eng::Color{0, 0, 1, 1});
    r.fillRect({0, 0, 720, 1280}, eng::Color{0, 1, 0, 1});
    ASSERT_TRUE(r.saveScreenshot(assets.file("mid.png")));  // in the middle of the next frame
    r.endFrame();
    EXPECT_TRUE(near(Image(assets.file("mid.png")).at(360, 640), kRed));

    EXPECT_FALSE(r.saveScreenshot(assets.file("no/such/folder/x.png")));
    EXPECT_EQ(log.count("cannot write"), 1);
}

// A write that fails part way (a full disk) fails the screenshot and leaves the file
// that was there as it was, not a truncated picture.
TEST_F(RendererTest, AFailedScreenshotSaysSoAndLeavesNoPartialFile) {
    LogCapture log;
    r.beginFrame(eng::Color{1, 0, 0, 1});
    r.endFrame();
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(r.saveScreenshot("/dev/full"));
        EXPECT_EQ(log.count("No space left"), 1);
    }
    // Over a file kept read-only by its folder: the old file stays whole, no temporary.
    std::string dir = assets.file("locked");
    std::filesystem::create_directory(dir);
    ASSERT_TRUE(r.saveScreenshot(dir + "/s.png"));
    auto before = std::filesystem::file_size(dir + "/s.png");
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(dir.c_str(), W_OK) != 0) {  // root writes anyway
        EXPECT_FALSE(r.saveScreenshot(dir + "/s.png"));
        EXPECT_EQ(std::filesystem::file_size(dir + "/s.png"), before);
    }
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(dir + "/s.png.part"));
    EXPECT_TRUE(near(Image(dir + "/s.png").at(360, 640), kRed));
}

TEST_F(RendererTest, RectanglesFillAndOutlineInside) {
    r.beginFrame(kClearWhite);
    r.fillRect({10, 10, 100, 100}, eng::Color{0, 0, 0, 1});
    r.strokeRect({200, 200, 100, 100}, eng::Color{0, 0, 1, 0.5f}, 10);
    r.fillRect({0, 0, NAN, 5}, eng::Color{0, 0, 0, 1});  // ignored, not a crash
    auto img = finish();
    EXPECT_TRUE(near(img->at(10, 10), kBlack));
    EXPECT_TRUE(near(img->at(109, 109), kBlack));
    EXPECT_TRUE(near(img->at(110, 110), kWhite));
    // The outline is inside the rect, one alpha everywhere (corners not doubled).
    Pixel half{127, 127, 255};
    for (auto [x, y] : {std::pair{200, 200}, {209, 250}, {299, 299}, {250, 295}, {295, 205}})
        EXPECT_TRUE(near(img->at(x, y), half, 3)) << x << "," << y << " " << img->at(x, y);
    for (auto [x, y] : {std::pair{199, 250}, {250, 250}, {300, 250}, {211, 211}})
        EXPECT_TRUE(near(img->at(x, y), kWhite)) << x << "," << y << " " << img->at(x, y);
}

// ---------------------------------------------------------------------------------
// Text

struct Ink {
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1, count = 0;
};

// Pixels that are not the white background, within [x0, x1) x [y0, y1).
Ink inkIn(const Image& img, int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = std::max(y0, 0); y < std::min(y1, img.h()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, img.w()); ++x) {
            Pixel p = img.at(x, y);
            if (p.r > 200 && p.g > 200 && p.b > 200) continue;
            ++ink.count;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
        }
    return ink;
}

TEST_F(RendererTest, TextIsDrawnInItsBoxInItsColour) {
    const eng::Rect box{100, 600, 520, 120};
    r.beginFrame(kClearWhite);
    r.drawText("Garden", box, 40, eng::Color{1, 0, 0, 1}, eng::TextAlign::Center);
    auto img = finish();
    Ink inside = inkIn(*img, 100, 600, 620, 720);
    EXPECT_GT(inside.count, 200);
    EXPECT_EQ(inkIn(*img, 0, 0, 720, 1280).count, inside.count) << "ink outside the box";
    // Vertically centred: the ink sits around the box's middle line.
    EXPECT_NEAR((inside.minY + inside.maxY) / 2.0, 660, 12);
    // Coloured by the tint: the strongest ink is red, never grey or black.
    bool sawRed = false;
    for (int y = inside.minY; y <= inside.maxY; ++y)
        for (int x = inside.minX; x <= inside.maxX; ++x) {
            Pixel p = img->at(x, y);
            EXPECT_GE(p.r, 250) << x << "," << y << " " << p;
            sawRed = sawRed || near(p, kRed, 10);
        }
    EXPECT_TRUE(sawRed);
}

struct AlignCase {
    eng::TextAlign align;
    const char* name;
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class TextAlignTest : public RendererTest, public ::testing::WithParamInterface<AlignCase> {};

// Each line aligns on its own, not just the block: the short last line shows it.
TEST_P(TextAlignTest, EveryLineAligns) {
    const eng::Rect box{60, 400, 600, 300};
    r.beginFrame(kClearWhite);
    r.drawText("A much longer first line\nxx", box, 32, eng::Color{0, 0, 0, 1}, GetParam().align);
    auto img = finish();
    Ink all = inkIn(*img, 0, 0, 720, 1280);
    ASSERT_GT(all.count, 0);
    Ink last = inkIn(*img, 0, (all.minY + all.maxY) / 2 + 4, 720, 1280);
    ASSERT_GT(last.count, 0);
    EXPECT_LT(last.maxX - last.minX, 80);  // just "xx"
    switch (GetParam().align) {
        case eng::TextAlign::Left: EXPECT_NEAR(last.minX, 60, 8); break;
        case eng::TextAlign::Center: EXPECT_NEAR((last.minX + last.maxX) / 2.0, 360, 8); break;
        case eng::TextAlign::Right: EXPECT_NEAR(last.maxX, 659, 8); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Aligns, TextAlignTest,
                         ::testing::Values(AlignCase{eng::TextAlign::Left, "Left"},
                                           AlignCase{eng::TextAlign::Center, "Center"},
                                           AlignCase{eng::TextAlign::Right, "Right"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererTest, MeasureGrowsWithTextAndWrapping) {
    float w1, h1, w2, h2, w3, h3, w0 = -1, h0 = -1;
    r.measureText("Hi", 32, 0, &w1, &h1);
    r.measureText("Hi there, garden", 32, 0, &w2, &h2);
    r.measureText("Hi there, garden", 32, 150, &w3, &h3);
    r.measureText("", 32, 0, &w0, &h0);
    EXPECT_GT(w1, 0);
    EXPECT_GT(w2, 2 * w1);
    EXPECT_FLOAT_EQ(h1, h2);
    EXPECT_GE(h1, 32);
    EXPECT_LE(w3, 150);
    EXPECT_GE(h3, 2 * h1);  // wrapped onto more lines
    EXPECT_EQ(w0, 0);
    EXPECT_EQ(h0, 0);
    float big, bigH;
    r.measureText("Hi", 64, 0, &big, &bigH);
    EXPECT_GT(big, 1.5f * w1);
}

TEST_F(RendererTest, TextIsRenderedOncePerLook) {
    const eng::Rect box{0, 0, 400, 100};
    for (int frame = 0; frame < 3; ++frame) {
        r.beginFrame(kClearWhite);
        r.drawText("Hint", box, 32, eng::Color{0, 0, 0, 1}, eng::TextAlign::Left);
        r.drawText("Hint", box, 32, eng::Color{1, 0, 0, 0.5f}, eng::TextAlign::Left);  // colour is not a look
        r.endFrame();
    }
    EXPECT_EQ(sdl.textRenderCount(), 1);
    r.beginFrame(kClearWhite);
    r.drawText("Hint", box, 32, eng::Color{0, 0, 0, 1}, eng::TextAlign::Right);
    r.endFrame();
    EXPECT_EQ(sdl.textRenderCount(), 2);
}

// Japanese characters come from the other font in fonts/, Latin ones stay in the
// main font, and a Japanese line wraps without spaces.
TEST(RendererFont, JapaneseTextIsSetInTheFallbackFontAndWraps) {
    TempAssets assets;
    auto height = [&](const std::string& text) {
        plat::HeadlessPlatform platform(assets.root(), "en");
        float w = 0, h = 0;
        platform.renderer().measureText(text, 32, 0, &w, &h);
        return h;
    };
    const float latin = height("A");
    EXPECT_EQ(height("庭"), latin);  // only the main font: its missing-glyph boxes
    std::filesystem::copy_file(GE_TEST_JP_FONT, assets.file("fonts/ja.otf"));
    EXPECT_EQ(height("A"), latin);
    const float japanese = height("庭");
    EXPECT_GT(japanese, latin);  // the Japanese font's taller lines
    plat::HeadlessPlatform platform(assets.root(), "en");
    float w = 0, h = 0;
    platform.renderer().measureText("庭からの脱出に成功しました。", 32, 200, &w, &h);
    EXPECT_LE(w, 200);
    EXPECT_GT(w, 150);  // lines are filled, not one character each
    EXPECT_GE(h, 2 * japanese);
}

TEST(RendererFont, MissingJapaneseFontIsSaidInOneLine) {
    TempAssets assets;
    LogCapture log;
    auto use = [&] {
        plat::HeadlessPlatform platform(assets.root(), "en");
        eng::Renderer& r = platform.renderer();
        float w = 0, h = 0;
        r.measureText("庭", 32, 0, &w, &h);
        r.beginFrame(kClearWhite);
        r.drawText("脱出", {0, 0, 400, 100}, 32, eng::Color{0, 0, 0, 1}, eng::TextAlign::Left);
        r.drawText("Hello 脱出", {0, 100, 400, 100}, 48, eng::Color{0, 0, 0, 1}, eng::TextAlign::Left);
        r.drawText("Hello", {0, 200, 400, 100}, 32, eng::Color{0, 0, 0, 1}, eng::TextAlign::Left);
        r.endFrame();
    };
    use();
    EXPECT_EQ(log.count("drawn as boxes"), 1);
    EXPECT_EQ(log.count("Japanese font missing"), 1);
    std::filesystem::copy_file(GE_TEST_JP_FONT, assets.file("fonts/ja.otf"));
    use();
    EXPECT_EQ(log.count("drawn as boxes"), 1);  // nothing new with the font there
}

TEST(RendererFont, MissingFontDrawsNoTextAndLogsOnce) {
    TempAssets assets;
    std::filesystem::remove(assets.file("fonts/DejaVuSans.ttf"));
    LogCapture log;
    plat::HeadlessPlatform platform(assets.root(), "en");
    eng::Renderer& r = platform.renderer();
    r.beginFrame(kClearWhite);
    r.drawText("Hello", {0, 0, 400, 100}, 32, eng::Color{0, 0, 0, 1}, eng::TextAlign::Left);
    r.drawText("Hello", {0, 0, 400, 100}, 48, eng::Color{0, 0, 0, 1}, eng::TextAlign::Left);
    float w = -1, h = -1;
    r.measureText("Hello", 32, 0, &w, &h);
    r.endFrame();
    EXPECT_EQ(w, 0);
    EXPECT_EQ(log.count("cannot open the font"), 1);
    ASSERT_TRUE(r.saveScreenshot(assets.file("s.png")));
    Image img(assets.file("s.png"));
    EXPECT_EQ(inkIn(img, 0, 0, 720, 1280).count, 0);
}

// ---------------------------------------------------------------------------------
// A scaled, letterboxed output (what a window shows), drawn on a software renderer.

struct LetterboxCase {
    int outW, outH;
    float scale;
    int x, y, w, h;
};

void PrintTo(const LetterboxCase& c, std::ostream* os) { *os << c.outW << " x " << c.outH; }

class LetterboxTest : public ::testing::TestWithParam<LetterboxCase> {};

TEST_P(LetterboxTest, FitsAndCentres) {
    const LetterboxCase& c = GetParam();
    plat::Letterbox b = plat::Letterbox::fit(c.outW, c.outH);
    EXPECT_NEAR(b.scale, c.scale, 1e-4);
    EXPECT_EQ(b.x, c.x);
    EXPECT_EQ(b.y, c.y);
    EXPECT_EQ(b.w, c.w);
    EXPECT_EQ(b.h, c.h);
    // The screen's corners map back to the logical corners.
    float lx, ly;
    b.toLogical(float(b.x), float(b.y), &lx, &ly);
    EXPECT_NEAR(lx, 0, 1e-3);
    EXPECT_NEAR(ly, 0, 1e-3);
    b.toLogical(b.x + 720 * b.scale, b.y + 1280 * b.scale, &lx, &ly);
    EXPECT_NEAR(lx, 720, 1e-2);
    EXPECT_NEAR(ly, 1280, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LetterboxTest,
                         ::testing::Values(LetterboxCase{720, 1280, 1, 0, 0, 720, 1280},
                                           LetterboxCase{450, 800, 0.625f, 0, 0, 450, 800},
                                           LetterboxCase{1000, 800, 0.625f, 275, 0, 450, 800},  // bars left, right
                                           LetterboxCase{450, 1000, 0.625f, 0, 100, 450, 800},  // bars top, bottom
                                           LetterboxCase{1440, 2560, 2, 0, 0, 1440, 2560}));

TEST(LetterboxTest, DegenerateOutputStaysUsable) {
    plat::Letterbox b = plat::Letterbox::fit(0, -5);
    EXPECT_GT(b.scale, 0);
    EXPECT_GE(b.w, 1);
    EXPECT_GE(b.h, 1);
}

TEST(ScaledRenderer, DrawsAtDevicePixelsWithBars) {
    TempAssets assets;
    ASSERT_EQ(TTF_Init(), 0);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, 500, 400, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* sw = SDL_CreateSoftwareRenderer(out);
    ASSERT_NE(sw, nullptr) << SDL_GetError();
    {
        plat::SdlRenderer r(sw, assets.root());
        r.setLetterbox(plat::Letterbox::fit(500, 400));  // scale 0.3125: 225 x 400 at x = 137
        r.beginFrame(kClearWhite);
        // The left half of the screen, in a picture of that shape.
        assets.write("art/tall.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="90" height="320">)"
                                     R"(<rect width="90" height="320" fill="#ff0000"/></svg>)");
        ASSERT_TRUE(r.drawPicture("art/tall.svg", {0, 0, 360, 1280}, kNoTint, 0));
        r.endFrame();
        // Rasterised at the size it covers on the output (112.5 x 400), not the logical size.
        EXPECT_GE(r.pictureCacheBytes(), std::size_t(112) * 400 * 4);
        EXPECT_LE(r.pictureCacheBytes(), std::size_t(113) * 400 * 4);
        float w, h;
        r.measureText("Hello", 64, 0, &w, &h);
        EXPECT_NEAR(h, 64 * 1.17, 8);  // logical size, though rendered at 20 px

        // The output: bars, then the left half of the screen red, the right white.
        auto px = [&](int x, int y) {
            Uint8* p = static_cast<Uint8*>(out->pixels) + y * out->pitch + x * 4;
            return Pixel{p[0], p[1], p[2]};
        };
        Pixel bar{0x3b, 0x2f, 0x2f};
        EXPECT_TRUE(near(px(10, 200), bar)) << px(10, 200);
        EXPECT_TRUE(near(px(490, 200), bar)) << px(490, 200);
        EXPECT_TRUE(near(px(140, 200), kRed)) << px(140, 200);
        EXPECT_TRUE(near(px(300, 200), kWhite)) << px(300, 200);

        // The screenshot is the logical screen at device size, without bars.
        ASSERT_TRUE(r.saveScreenshot(assets.file("s.png")));
        Image img(assets.file("s.png"));
        EXPECT_EQ(img.w(), 225);
        EXPECT_EQ(img.h(), 400);
        EXPECT_TRUE(near(img.at(2, 200), kRed));
        EXPECT_TRUE(near(img.at(220, 200), kWhite));
    }
    SDL_DestroyRenderer(sw);
    SDL_FreeSurface(out);
    TTF_Quit();
}

}  // namespace

// Rasterising off the drawing thread: a picture cut into bands of columns is the
// picture made whole, and the renderer's prefetch makes a later draw a hit without pushing out
// what is on screen.
#include <SDL_image.h>

#include <cstdlib>
#include <cstring>

#include "fixtures.h"
#include "platform/headless/headless_platform.h"
#include "platform/sdl/raster_pool.h"
#include "raster_diff.h"

using namespace fixtures;

namespace {

// Diagonals, a circle and a gradient: every band seam cuts through an edge, and the
// long slanted edges would show a band that walks them differently. Then shapes that
// reach over a seam from one side: by their stroke, or placed by a group's transform.
const char* kScene =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="300" viewBox="0 0 400 600">)svg"
    R"svg(<defs><linearGradient id="g" x1="0%" y1="0%" x2="0%" y2="100%">)svg"
    R"svg(<stop offset="0%" stop-color="#102030"/><stop offset="100%" stop-color="#f0e0d0"/></linearGradient></defs>)svg"
    R"svg(<rect x="0" y="0" width="400" height="600" fill="url(#g)"/>)svg"
    R"svg(<polygon points="20,20 380,300 20,580" fill="#c03020"/><circle cx="250" cy="300" r="120" fill="#2080c0"/>)svg"
    R"svg(<line x1="90" y1="20" x2="90" y2="580" stroke="#008000" stroke-width="24"/>)svg"
    R"svg(<path d="M 60 500 L 96 540 L 60 580" fill="none" stroke="#000" stroke-width="6" stroke-miterlimit="20"/>)svg"
    R"svg(<g transform="translate(150 0)"><rect x="40" y="400" width="20" height="100" fill="#800080"/></g>)svg"
    R"svg(<g transform="rotate(30 300 450)"><rect x="260" y="420" width="80" height="60" fill="#008080"/></g>)svg"
    R"svg(<g transform="scale(2)"><circle cx="145" cy="40" r="8" fill="#808000"/></g>)svg"
    R"svg(</svg>)svg";

// The iterators stop at size(), so the buffer holds the text alone, with no terminating zero. The
// pool gets shared ownership of a copy, and the string passed in may go away while a job still
// reads its bytes.
plat::RasterPool::Bytes bytes(const std::string& s) {
    return std::make_shared<std::vector<unsigned char>>(s.begin(), s.end());
}

// Submits one job and takes its result straight away. The surface belongs to the caller, who must
// free it. A failure is only an EXPECT here and null is still returned, so callers assert on the
// pointer before they read it.
SDL_Surface* make(plat::RasterPool& pool, const std::string& svg, int w, int h, bool* opaque = nullptr) {
    std::string why;
    bool op = false;
    SDL_Surface* s = pool.take(pool.submit(bytes(svg), w, h), &why, &op);
    EXPECT_TRUE(s) << why;
    if (opaque) *opaque = op;
    return s;
}

// The two pools differ only in their constructor argument, so a difference in pixels comes from
// how the work was split. The scene is 2:3. 400x600 fits exactly; 401x599 is limited by its height
// to about 399.3 wide, which tests rounding; 300x300 is limited to 200x300.
TEST(RasterPool, BandsMakeThePictureWhole) {
    plat::RasterPool whole(0), bands(3);
    for (auto [w, h] : {std::pair{400, 600}, {401, 599}, {300, 300}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        bool opA = false, opB = false;
        SDL_Surface* a = make(whole, kScene, w, h, &opA);
        SDL_Surface* b = make(bands, kScene, w, h, &opB);
        ASSERT_TRUE(a && b);
        // The size SDL2_image gives: the picture's aspect kept inside (w, h).
        SDL_RWops* rw = SDL_RWFromConstMem(kScene, int(std::strlen(kScene)));
        SDL_Surface* ref = IMG_LoadSizedSVG_RW(rw, w, h);
        // The sized SVG loader leaves the stream open, so it is closed here, before the assertion
        // that could leave the test early.
        SDL_RWclose(rw);
        ASSERT_TRUE(ref);
        EXPECT_EQ(a->w, ref->w);
        EXPECT_EQ(a->h, ref->h);
        SDL_FreeSurface(ref);
        // These must stop the test rather than just report: compare() walks the width and height
        // of its first surface and reads the second at the same positions, so a smaller second one
        // would be read past its end.
        ASSERT_EQ(a->w, b->w);
        ASSERT_EQ(a->h, b->h);
        EXPECT_EQ(opA, opB) << "both or neither found the picture opaque";
        rasterdiff::Diff d = rasterdiff::compare(a, b);
        EXPECT_TRUE(d.ok()) << d;
        SDL_FreeSurface(a);
        SDL_FreeSurface(b);
    }
}

TEST(RasterPool, OnlyPicturesThatCutCleanlyAreCut) {
    struct Case {
        const char* root;
        const char* body;
        bool cut;
    };
    const char* plain = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20" viewBox="0 0 10 20">)x";
    const char* rect = R"x(<rect width="1" height="1"/>)x";
    const char* gradient = R"x(<linearGradient id="g" x1="0%" x2="100%"><stop offset="50%"/></linearGradient>)x";
    // A viewBox passes only if one unit is the same length both ways. 10x20 over 20x40 gives 0.5
    // and 0.5, and its origin at 5,5 does no harm; 10x20 over 10x40 gives 1 and 0.5 and is
    // refused. The refused roots each change one thing, so a wrong answer points at one rule.
    for (auto c : {Case{plain, rect, true},
                   Case{R"x(<svg xmlns="http://www.w3.org/2000/svg" width="10px" height="20px" viewBox="5 5 20 40">)x", rect, true},
                   Case{R"x(<svg width="10" height="20" viewBox="0 0 10 20" transform="rotate(3)">)x", rect, false},
                   Case{R"x(<svg width="10" height="20" viewBox="0 0 10 20" preserveAspectRatio="none">)x", rect, false},
                   Case{R"x(<svg width="10" height="20" viewBox="0 0 10 40">)x", rect, false},  // unequal units
                   Case{R"x(<svg width="10" height="20">)x", rect, false},
                   Case{R"x(<svg width="10%" height="20" viewBox="0 0 10 20">)x", rect, false},
                   Case{R"x(<svgx width="10" height="20" viewBox="0 0 10 20">)x", rect, false},
                   // Percentages of the viewport, which a band narrows; a gradient's own are of its shape.
                   Case{plain, gradient, true},
                   Case{plain, R"x(<rect width="50%" height="1"/>)x", false},
                   Case{plain, R"x(<circle r="1" style="stroke-width:5%"/>)x", false},
                   Case{plain, R"x(<linearGradient id="g" gradientUnits="userSpaceOnUse" x2="100%"/>)x", false}}) {
        std::string doc = std::string(c.root) + c.body + "</svg>";
        plat::SvgFrame f;
        EXPECT_EQ(plat::parseSvgFrame(std::vector<unsigned char>(doc.begin(), doc.end()), &f), c.cut)
            << c.root << c.body;
    }
}

TEST(RasterPool, BadPicturesFailCleanlyAndCancelledJobsAreDropped) {
    plat::RasterPool pool(2);
    std::string why;
    EXPECT_EQ(pool.take(pool.submit(bytes("this is not a picture"), 50, 50), &why, nullptr), nullptr);
    EXPECT_EQ(why, "not an SVG file");
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(pool.take(12345, &why, nullptr), nullptr);
    // Jobs cancelled queued, running or done; the pool then closes with none left over.
    std::vector<plat::RasterPool::Id> ids;
    // More jobs than the pool was built for, cancelled straight after, so that cancel meets them
    // in different states. None of these ids is taken.
    for (int i = 0; i < 8; ++i) ids.push_back(pool.submit(bytes(kScene), 400, 600));
    for (auto id : ids) pool.cancel(id);
    // The pool must still serve new work after the cancellations. 100x150 has the scene's own 2:3
    // shape, so the width comes back as exactly 100.
    SDL_Surface* s = make(pool, kScene, 100, 150);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->w, 100);
    SDL_FreeSurface(s);
}

class PrefetchRendererTest : public ::testing::Test {
protected:
    // Declaration order matters: the platform is built from the root of the assets and the
    // renderer reference comes from the platform. Destruction runs the other way, so the files
    // outlive the platform.
    TempAssets assets;
    plat::HeadlessPlatform platform{assets.root(), "en"};
    plat::SdlRenderer& sdl = platform.sdlRenderer();

    // Pumps finishPrefetched until nothing is pending. The 2000 rounds of at least 1 ms each bound
    // the wait to a few seconds or so, so a stuck job fails the test instead of hanging it. The
    // ASSERT leaves only this helper; the calling test runs on.
    void settleAll() {
        for (int i = 0; i < 2000 && sdl.picturesPending() > 0; ++i) {
            sdl.finishPrefetched(1.0);
            SDL_Delay(1);
        }
        ASSERT_EQ(sdl.picturesPending(), 0);
    }
};

TEST_F(PrefetchRendererTest, PrefetchedPictureIsDrawnWithoutWaiting) {
    sdl.prefetch("art/halves.svg", 400, 200);
    sdl.prefetch("art/missing.svg", 50, 50);  // said when drawn, not now
    settleAll();
    // Read after settling, so the work of the prefetch is already counted. If both numbers are
    // unchanged after the draw, it neither rasterised nor waited.
    int rasters = sdl.pictureRasterCount(), waits = sdl.pictureWaitCount();
    sdl.beginFrame({1, 1, 1, 1});
    EXPECT_TRUE(sdl.drawPicture("art/halves.svg", {0, 0, 400, 200}, {1, 1, 1, 1}, 0));
    sdl.endFrame();
    EXPECT_EQ(sdl.pictureRasterCount(), rasters);
    EXPECT_EQ(sdl.pictureWaitCount(), waits);
    std::string file = assets.file("shot.png");
    ASSERT_TRUE(sdl.saveScreenshot(file));
    Image img(file);
    // The colours meet at x = 200. Probing the middle of each half keeps clear of blended pixels
    // at the seam.
    EXPECT_TRUE(near(img.at(100, 100), kRed)) << img.at(100, 100);
    EXPECT_TRUE(near(img.at(300, 100), kBlue)) << img.at(300, 100);
}

TEST_F(PrefetchRendererTest, PrefetchNeverPushesOutWhatIsShown) {
    // Four bytes a pixel make 40000 bytes a picture. The limit of 60000 holds one but not two,
    // which would need 80000.
    const std::size_t one = 100 * 100 * 4;
    sdl.setPictureCacheLimit(one + one / 2);
    sdl.beginFrame({1, 1, 1, 1});
    sdl.drawPicture("art/red.svg", {0, 0, 100, 100}, {1, 1, 1, 1}, 0);
    sdl.endFrame();
    sdl.prefetch("art/white.svg", 100, 100);  // no room beside red: dropped
    settleAll();
    // Taken after the prefetch has settled, so only the second draw of red can raise it. Had red
    // been evicted, that draw would have to rasterise it again.
    int rasters = sdl.pictureRasterCount();
    sdl.beginFrame({1, 1, 1, 1});
    sdl.drawPicture("art/red.svg", {0, 0, 100, 100}, {1, 1, 1, 1}, 0);
    sdl.endFrame();
    EXPECT_EQ(sdl.pictureRasterCount(), rasters) << "red must have stayed";
    EXPECT_LE(sdl.pictureCacheBytes(), one + one / 2);
}

}  // namespace

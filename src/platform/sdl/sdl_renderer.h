// SdlRenderer: the engine's Renderer on an SDL_Renderer, shared by the window and
// the headless backend so a screenshot shows exactly what a player sees.
//
// Frames are drawn into one of two target textures the size of the logical screen in
// device pixels, then copied onto the output with the letterbox bars around. The
// other texture keeps the last finished frame, so saveScreenshot works at any time,
// even in the middle of drawing the next one. (A renderer without target textures
// draws straight to the output and cannot take screenshots.)
//
// Pictures are SVG files rasterised by SDL2_image at their drawn size in device
// pixels and cached as textures keyed by (path, width, height), least recently used
// first out above a memory cap (never one the frame being drawn, or the last one,
// uses). Rasterising runs on a RasterPool: a picture drawn now is cut into bands
// spread over the workers, and prefetch() starts one in the background, to become a
// texture at the next finishPrefetched() or at its first draw. A picture known to be
// fully opaque is copied without blending. The rasteriser keeps the picture's own aspect ratio;
// when dst has another one the texture is stretched to dst (art is drawn at the
// aspect of its rectangle, so in practice this is 1:1). File bytes are read once per
// path. Text is rendered white by SDL2_ttf and coloured by texture colour mod, cached
// by (text, size, wrap width, alignment) the same way. A frame that only redraws
// what it drew before rasterises nothing and renders no text.
//
// Fonts: fonts/DejaVuSans.ttf first, then every other font file in fonts/ (by name)
// as a fallback; a text is drawn in the first font that has all of its characters
// (Japanese texts: the Japanese font). Lines are broken here rather than by SDL_ttf,
// which breaks at spaces only: at spaces, and between the characters of Japanese
// text except before closing punctuation and small kana or after opening brackets.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/platform.h"
#include "platform/sdl/raster_pool.h"

typedef struct _TTF_Font TTF_Font;

namespace plat {

// Where the 720 x 1280 logical screen sits on an output of some size in device pixels.
struct Letterbox {
    float scale = 1;  // device pixels per logical pixel
    int x = 0, y = 0;  // top-left corner of the logical screen on the output
    int w = eng::kLogicalWidth, h = eng::kLogicalHeight;  // its size on the output
    int outputW = eng::kLogicalWidth, outputH = eng::kLogicalHeight;

    // The largest logical screen that fits the output, centred.
    static Letterbox fit(int outputW, int outputH);
    // Output pixel -> logical coordinate (may fall outside the screen, on a bar).
    void toLogical(float deviceX, float deviceY, float* logicalX, float* logicalY) const;
};

// The raster size of a picture drawn w x h logical pixels at `scale` device pixels
// each: whole device pixels, shrunk to fit the texture limits and a pixel budget (the
// copy stretches it back). False when there is nothing to draw.
bool pictureRasterSize(float w, float h, float scale, int maxTextureW, int maxTextureH, int* dw, int* dh);

// The colour of the letterbox bars (#3b2f2f, the outline brown).
constexpr SDL_Color kBarColor{0x3b, 0x2f, 0x2f, 0xff};

class SdlRenderer : public eng::Renderer {
public:
    // The picture cache's cap, in screens' worth of device pixels (so the same number
    // of stages fits at any window size). A stage's pictures take about one screen:
    // this holds the stage shown and a few next to it; the rest stay compressed in the
    // picture store, a decode away.
    static constexpr double kPictureCacheScreens = 3;
    static constexpr std::size_t kDefaultTextCacheBytes = 32u << 20;

    // Draws with `renderer` (not owned; it must outlive this object). Pictures and
    // the font are found under assetRoot.
    SdlRenderer(SDL_Renderer* renderer, std::string assetRoot);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // The window calls this when its output size changes.
    void setLetterbox(const Letterbox& box);
    const Letterbox& letterbox() const { return box_; }

    void beginFrame(eng::Color clear) override;
    bool drawPicture(const std::string& path, const eng::Rect& dst, eng::Color tint, float degrees) override;
    void fillRect(const eng::Rect& dst, eng::Color color) override;
    void strokeRect(const eng::Rect& dst, eng::Color color, float width) override;
    void drawText(const std::string& text, const eng::Rect& box, float size, eng::Color color,
                  eng::TextAlign align) override;
    void measureText(const std::string& text, float size, float wrapWidth, float* w, float* h) override;
    void endFrame() override;
    void prepare(const std::string& path, float w, float h) override;
    bool hasPicture(const std::string& path) override;
    bool saveScreenshot(const std::string& file) override;
    void prefetch(const std::string& path, float w, float h) override;
    void finishPrefetched(double seconds) override;
    void fill(const std::string& path, float w, float h) override;

    // How many times an SVG was rasterised / a text was rendered so far.
    int pictureRasterCount() const { return rasterCount_; }
    // How many draws had to wait for a picture to be rasterised (a hit on a finished
    // prefetch does not).
    int pictureWaitCount() const { return waitCount_; }
    int textRenderCount() const { return textRenderCount_; }
    std::size_t textCacheBytes() const { return textBytes_; }
    // Fixes the cap in bytes; until then it follows the letterbox.
    void setPictureCacheLimit(std::size_t bytes);
    std::size_t pictureCacheLimit() const { return pictureLimit_; }
    // Pictures asked for ahead and not yet turned into textures.
    int picturesPending() const { return int(pendingById_.size()); }
    // Pictures being made or waiting to be uploaded, or a frame held back for them.
    bool busy() const { return !pendingById_.empty() || !readyLater_.empty() || !heldBack_.empty(); }
    std::size_t pictureCacheBytes() const { return pictureBytes_; }
    // Off: a finished frame stays in its texture (for screenshots) and is not copied
    // to an output nobody sees (the headless backend's).
    void setPresentToOutput(bool on) { presentToOutput_ = on; }
    // Steady-clock seconds at which the last frame was handed to the display.
    double lastPresentTime() const { return presentedAt_; }
    // Frees every texture, e.g. when the renderer reports that it lost them.
    void dropTextures();
    // Off: pictures rasterised from now on are made in one piece, not in bands.
    void setPictureBanding(bool on) { pool_->setBanding(on); }
    // Where finished rasters are kept compressed and looked up before rasterising
    // (null: nowhere). Pictures asked for from now on use it.
    void setPictureStore(std::shared_ptr<PictureStore> store) { pool_->setStore(std::move(store)); }
    PictureStore* pictureStore() const { return pool_->store().get(); }
    // Off (the window): a frame that would wait for a picture still being made is not
    // shown. The last whole frame stays on screen (before the first one, what is ready
    // is shown), and the frame is drawn again by a later finishPrefetched() once the
    // pictures it missed are ready. prepare() then only starts a picture.
    void setWaitForPictures(bool on) { waitForPictures_ = on; }
    // Whether a frame is held back for pictures still being made.
    bool frameHeldBack() const { return !heldBack_.empty(); }
    // Whether it is, and the pictures it waits for are made: finishPrefetched() draws it.
    bool heldFrameReady() { return !heldBack_.empty() && heldPicturesReady(); }

private:
    enum class SourceState { Unknown, Ok, Bad };
    struct Turned {
        float degrees = 0;
        int w = 0, h = 0;          // the size drawn, in device pixels
        int marginX = 0, marginY = 0;  // the kept texture's edge around it
        SDL_Texture* texture = nullptr;
        std::size_t bytes = 0;
        bool moving = false;  // drawn at more than one angle: not kept
    };
    struct PictureEntry;
    using PictureList = std::list<PictureEntry>;
    struct Source {
        RasterPool::Bytes bytes;
        std::uint64_t hash = 0;  // of bytes, for the picture store
        SourceState state = SourceState::Unknown;
        bool logged = false;
        std::string reason;
        std::unordered_map<std::uint64_t, PictureList::iterator> sizes;  // (w, h) -> cache entry
    };
    struct PictureEntry {
        Source* source;
        std::uint64_t sizeKey;
        SDL_Texture* texture;  // null while pending
        std::size_t bytes;
        RasterPool::Id pending = 0;  // the raster job, until it becomes a texture
        bool opaque = false;
        std::uint64_t lastFrame = 0;  // the frame that last drew it
        // Software renderer: the picture turned, kept from its first turned draw
        // (turning a 440 x 480 picture is ~3 ms a frame, copying the kept one 0.2 ms)
        // until it is drawn at another angle. Its bytes are in `bytes`.
        Turned turned;
    };

    struct TextEntry;
    using TextList = std::list<TextEntry>;
    struct TextEntry {
        std::string text;
        std::uint64_t key;
        SDL_Texture* texture;  // null when the text could not be rendered
        int w, h;
        std::size_t bytes;
    };

    Source& source(const std::string& path);
    bool validate(Source& src, const std::string& path);
    void markBad(Source& src, const std::string& reason);
    void reportBad(Source& src, const std::string& path);
    // notYet: instead of waiting for a picture still being made, set it and answer null.
    PictureEntry* picture(const std::string& path, int w, int h, bool* notYet = nullptr);
    bool recording() const { return !waitForPictures_ && inFrame_; }
    bool heldPicturesReady();
    PictureList::iterator startPicture(Source& src, std::uint64_t key, int w, int h);
    bool settle(PictureList::iterator e);
    bool devicePictureSize(const eng::Rect& dst, int* w, int* h) const;
    void evictPictures();
    void dropPicture(PictureList::iterator e);
    // The picture turned by `degrees` inside a bigger texture, drawn where `out` puts
    // it; false to turn it while drawing.
    bool drawTurned(PictureEntry& e, const SDL_FRect& out, float degrees);
    void dropTurned(PictureEntry& e);

    struct Face {
        std::string path;
        bool bad = false;
        std::unordered_map<int, TTF_Font*> sizes;
    };
    void listFaces();
    TTF_Font* font(std::size_t face, int pixelSize);
    TTF_Font* fontFor(const std::string& text, int pixelSize);
    const TextEntry* textTexture(const std::string& text, int pixelSize, int wrap, eng::TextAlign align);
    SDL_Surface* renderTextSurface(const std::string& text, int pixelSize, int wrap, eng::TextAlign align);
    void evictText();

    bool ensureFrames();
    void destroyFrames();
    SDL_FRect toDevice(const eng::Rect& r) const;

    SDL_Renderer* renderer_;
    std::string assetRoot_;
    Letterbox box_;
    int maxTextureW_ = 8192, maxTextureH_ = 8192;

    bool useTargets_ = false;
    bool software_ = false;  // SDL's own software renderer
    SDL_Texture* frames_[2] = {nullptr, nullptr};
    int frameW_ = 0, frameH_ = 0;
    int current_ = 0;
    int lastFinished_ = -1;
    bool inFrame_ = false;
    double presentedAt_ = 0;
    bool presentToOutput_ = true;

    std::unordered_map<std::string, Source> sources_;
    PictureList pictures_;  // front: most recently used
    std::size_t pictureBytes_ = 0;
    std::size_t pictureLimit_ = std::size_t(kPictureCacheScreens * eng::kLogicalWidth * eng::kLogicalHeight * 4);
    bool pictureLimitFixed_ = false;
    int rasterCount_ = 0;
    int waitCount_ = 0;
    std::uint64_t frameNo_ = 0;
    static constexpr std::size_t kMinTurnedPixels = 256 * 256;
    std::unordered_map<RasterPool::Id, PictureList::iterator> pendingById_;
    std::deque<RasterPool::Id> readyLater_;  // finished rasters not yet uploaded
    std::unique_ptr<RasterPool> pool_ = std::make_unique<RasterPool>(RasterPool::defaultThreads());

    bool waitForPictures_ = true;
    bool frameMissing_ = false;  // this frame skipped a picture not made yet
    eng::Color frameClear_;
    std::vector<std::function<void()>> recorded_, heldBack_;  // the frame's draws
    std::vector<RasterPool::Id> missing_, heldMissing_;

    std::vector<Face> faces_;  // [0] is the main font
    bool facesListed_ = false;
    bool fontBad_ = false;     // the main font cannot be opened: no text at all
    bool boxesLogged_ = false;  // said once that a text has characters no font has
    std::unordered_map<std::string, std::unordered_map<std::uint64_t, TextList::iterator>> textIndex_;
    TextList texts_;
    std::size_t textBytes_ = 0;
    std::unordered_map<std::string, std::unordered_map<std::uint64_t, std::pair<int, int>>> measured_;
    std::size_t measuredCount_ = 0;
    int textRenderCount_ = 0;
};

}  // namespace plat

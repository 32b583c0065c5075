#include "platform/sdl/sdl_renderer.h"

#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/line_break.h"
#include "engine/log.h"

namespace plat {

namespace {

// Anything bigger is a mistake in the content, not a picture.
constexpr std::size_t kMaxSvgBytes = 32u << 20;
// A picture is never rasterised above this many pixels (64 MB of texture); a larger
// request is rasterised smaller and stretched.
constexpr long long kMaxPicturePixels = 16ll << 20;
// Keeps the measured-size cache from growing without end on changing texts.
constexpr std::size_t kMaxMeasured = 4096;
constexpr int kMaxTextPixelSize = 1024;

Uint8 channel(float v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 1) return 255;
    return static_cast<Uint8>(std::lround(v * 255.0f));
}

bool finite(const eng::Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

int ttfAlign(eng::TextAlign a) {
    switch (a) {
        case eng::TextAlign::Center: return TTF_WRAPPED_ALIGN_CENTER;
        case eng::TextAlign::Right: return TTF_WRAPPED_ALIGN_RIGHT;
        case eng::TextAlign::Left: break;
    }
    return TTF_WRAPPED_ALIGN_LEFT;
}

std::uint64_t textKey(int pixelSize, int wrap, eng::TextAlign align) {
    return (static_cast<std::uint64_t>(pixelSize) << 40) | (static_cast<std::uint64_t>(wrap) << 8) |
           static_cast<std::uint64_t>(ttfAlign(align));
}

// Short and printable, for log lines about texts.
std::string excerpt(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (out.size() >= 40) {
            out += "...";
            break;
        }
        out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
    return out;
}

}  // namespace


// ---------------------------------------------------------------------------------
// Letterbox

Letterbox Letterbox::fit(int outputW, int outputH) {
    Letterbox b;
    b.outputW = std::max(outputW, 1);
    b.outputH = std::max(outputH, 1);
    b.scale = std::min(b.outputW / float(eng::kLogicalWidth), b.outputH / float(eng::kLogicalHeight));
    b.w = std::clamp(static_cast<int>(std::lround(eng::kLogicalWidth * b.scale)), 1, b.outputW);
    b.h = std::clamp(static_cast<int>(std::lround(eng::kLogicalHeight * b.scale)), 1, b.outputH);
    b.x = (b.outputW - b.w) / 2;
    b.y = (b.outputH - b.h) / 2;
    return b;
}

void Letterbox::toLogical(float deviceX, float deviceY, float* logicalX, float* logicalY) const {
    *logicalX = (deviceX - x) / scale;
    *logicalY = (deviceY - y) / scale;
}

// ---------------------------------------------------------------------------------
// Frame

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, std::string assetRoot)
    : renderer_(renderer), assetRoot_(std::move(assetRoot)) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        if (info.max_texture_width > 0) maxTextureW_ = info.max_texture_width;
        if (info.max_texture_height > 0) maxTextureH_ = info.max_texture_height;
        software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    }
    useTargets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    if (!useTargets_) eng::log().info("renderer: no target textures; screenshots are off");
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0) box_ = Letterbox::fit(w, h);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

SdlRenderer::~SdlRenderer() {
    dropTextures();
    // A picture that takes seconds to rasterise must not hold up quitting: its worker
    // is left to the process's exit.
    if (!pool_->stopWithin(0.2)) {
        eng::log().info("renderer: quitting with a picture still being rasterised");
        (void)pool_.release();
    }
    for (auto& face : faces_)
        for (auto& [size, f] : face.sizes) TTF_CloseFont(f);
}

void SdlRenderer::setLetterbox(const Letterbox& box) {
    // The frame textures follow at the next beginFrame, so a resize in the middle of
    // a frame does not pull the target away from under it.
    box_ = box;
    if (!pictureLimitFixed_) {
        pictureLimit_ = std::size_t(kPictureCacheScreens * double(box.w) * double(box.h) * 4);
        evictPictures();
    }
}

bool SdlRenderer::ensureFrames() {
    if (!useTargets_) return false;
    if (frames_[0] && frames_[1] && frameW_ == box_.w && frameH_ == box_.h) return true;
    destroyFrames();
    for (auto& f : frames_) {
        f = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, box_.w, box_.h);
        if (!f) {
            eng::log().error(std::string("renderer: cannot make the frame texture (") + SDL_GetError() +
                             "); drawing straight to the window, screenshots are off");
            destroyFrames();
            useTargets_ = false;
            return false;
        }
        SDL_SetTextureBlendMode(f, SDL_BLENDMODE_NONE);
    }
    frameW_ = box_.w;
    frameH_ = box_.h;
    return true;
}

void SdlRenderer::destroyFrames() {
    for (auto& f : frames_) {
        if (f) SDL_DestroyTexture(f);
        f = nullptr;
    }
    frameW_ = frameH_ = 0;
    lastFinished_ = -1;
}

void SdlRenderer::beginFrame(eng::Color clear) {
    ++frameNo_;
    if (!waitForPictures_) {
        // A new frame replaces one held back.
        heldBack_.clear();
        heldMissing_.clear();
        recorded_.clear();
        missing_.clear();
        frameMissing_ = false;
        frameClear_ = clear;
    }
    if (ensureFrames()) {
        SDL_SetRenderTarget(renderer_, frames_[current_]);
        SDL_SetRenderDrawColor(renderer_, channel(clear.r), channel(clear.g), channel(clear.b), 255);
        SDL_RenderClear(renderer_);
    } else {
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, kBarColor.r, kBarColor.g, kBarColor.b, 255);
        SDL_RenderClear(renderer_);
        SDL_Rect screen{box_.x, box_.y, box_.w, box_.h};
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, channel(clear.r), channel(clear.g), channel(clear.b), 255);
        SDL_RenderFillRect(renderer_, &screen);
        SDL_RenderSetClipRect(renderer_, &screen);
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    inFrame_ = true;
}

void SdlRenderer::endFrame() {
    if (!inFrame_) return;
    inFrame_ = false;
    if (frameMissing_) {
        heldBack_ = std::move(recorded_);
        heldMissing_ = std::move(missing_);
        recorded_.clear();
        missing_.clear();
        frameMissing_ = false;
        if (useTargets_ && lastFinished_ >= 0 && frames_[lastFinished_]) {
            // The last whole frame again (the window may have been uncovered or resized).
            SDL_SetRenderTarget(renderer_, nullptr);
            if (presentToOutput_) {
                SDL_SetRenderDrawColor(renderer_, kBarColor.r, kBarColor.g, kBarColor.b, 255);
                SDL_RenderClear(renderer_);
                SDL_Rect screen{box_.x, box_.y, frameW_, frameH_};
                SDL_RenderCopy(renderer_, frames_[lastFinished_], nullptr, &screen);
                SDL_RenderPresent(renderer_);
            }
            return;
        }
        // No whole frame yet: what is ready stands in.
    }
    if (useTargets_ && frames_[current_]) {
        SDL_SetRenderTarget(renderer_, nullptr);
        if (presentToOutput_) {
            // Bars only where the frame leaves some output uncovered.
            if (frameW_ < box_.outputW || frameH_ < box_.outputH) {
                SDL_SetRenderDrawColor(renderer_, kBarColor.r, kBarColor.g, kBarColor.b, 255);
                SDL_RenderClear(renderer_);
            }
            SDL_Rect screen{box_.x, box_.y, frameW_, frameH_};
            SDL_RenderCopy(renderer_, frames_[current_], nullptr, &screen);
            SDL_RenderPresent(renderer_);
        }
        lastFinished_ = current_;
        current_ ^= 1;
    } else {
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_RenderPresent(renderer_);
    }
    presentedAt_ = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// SDL's file writer buffers and drops the error of its last write, so a full disk gave
// a truncated picture and success. The PNG is made in memory first.
bool encodePng(SDL_Surface* shot, std::string& out, std::string& why) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        why = SDL_GetError();
        return false;
    }
    rw->hidden.unknown.data1 = &out;
    rw->size = [](SDL_RWops*) -> Sint64 { return -1; };
    rw->seek = [](SDL_RWops* c, Sint64, int) -> Sint64 {
        return Sint64(static_cast<std::string*>(c->hidden.unknown.data1)->size());
    };
    rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    rw->write = [](SDL_RWops* c, const void* p, size_t size, size_t n) -> size_t {
        static_cast<std::string*>(c->hidden.unknown.data1)->append(static_cast<const char*>(p), size * n);
        return n;
    };
    rw->close = [](SDL_RWops* c) -> int {
        SDL_FreeRW(c);
        return 0;
    };
    if (IMG_SavePNG_RW(shot, rw, 1) != 0) {
        why = IMG_GetError();
        return false;
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// A regular file (or none yet) is replaced whole through a temporary beside it, so a
// failed write leaves no partial picture; anything else (a pipe, a device) is
// written straight, with every error reported.
bool writeWhole(const std::string& file, const std::string& bytes, std::string& why) {
    struct stat st;
    bool special = ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    std::string target = special ? file : file + ".part";
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes);
    if (!ok) why = std::strerror(errno ? errno : EIO);
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!special) {
        if (ok && ::rename(target.c_str(), file.c_str()) != 0) {
            ok = false;
            why = std::strerror(errno);
        }
        if (!ok) ::unlink(target.c_str());
    }
    return ok;
}

}  // namespace

bool SdlRenderer::saveScreenshot(const std::string& file) {
    if (!useTargets_) {
        eng::log().error("screenshot " + file + ": this renderer cannot read frames back");
        return false;
    }
    if (lastFinished_ < 0 || !frames_[lastFinished_]) {
        eng::log().error("screenshot " + file + ": no finished frame yet");
        return false;
    }
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, frameW_, frameH_, 24, SDL_PIXELFORMAT_RGB24);
    if (!shot) {
        eng::log().error("screenshot " + file + ": " + SDL_GetError());
        return false;
    }
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    SDL_SetRenderTarget(renderer_, frames_[lastFinished_]);
    int read = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, shot->pixels, shot->pitch);
    std::string readError = read == 0 ? "" : SDL_GetError();
    SDL_SetRenderTarget(renderer_, previous);
    bool ok = false;
    if (read != 0) {
        eng::log().error("screenshot " + file + ": cannot read the frame back (" + readError + ")");
    } else {
        std::string png, why;
        if (!encodePng(shot, png, why) || !writeWhole(file, png, why))
            eng::log().error("screenshot " + file + ": cannot write it (" + why + ")");
        else
            ok = true;
    }
    SDL_FreeSurface(shot);
    return ok;
}

SDL_FRect SdlRenderer::toDevice(const eng::Rect& r) const {
    // Inside a frame texture the logical screen starts at 0; drawn straight to the
    // output it starts at the letterbox corner.
    float ox = useTargets_ ? 0.0f : float(box_.x);
    float oy = useTargets_ ? 0.0f : float(box_.y);
    return SDL_FRect{ox + r.x * box_.scale, oy + r.y * box_.scale, r.w * box_.scale, r.h * box_.scale};
}

// ---------------------------------------------------------------------------------
// Rectangles

void SdlRenderer::fillRect(const eng::Rect& dst, eng::Color color) {
    if (recording()) recorded_.push_back([=, this] { fillRect(dst, color); });
    if (!finite(dst) || dst.w <= 0 || dst.h <= 0 || channel(color.a) == 0) return;
    SDL_FRect r = toDevice(dst);
    SDL_SetRenderDrawColor(renderer_, channel(color.r), channel(color.g), channel(color.b), channel(color.a));
    SDL_RenderFillRectF(renderer_, &r);
}

void SdlRenderer::strokeRect(const eng::Rect& dst, eng::Color color, float width) {
    if (recording()) recorded_.push_back([=, this] { strokeRect(dst, color, width); });
    if (!finite(dst) || !std::isfinite(width) || dst.w <= 0 || dst.h <= 0 || width <= 0 || channel(color.a) == 0)
        return;
    SDL_FRect r = toDevice(dst);
    float t = width * box_.scale;
    SDL_SetRenderDrawColor(renderer_, channel(color.r), channel(color.g), channel(color.b), channel(color.a));
    if (2 * t >= std::min(r.w, r.h)) {
        SDL_RenderFillRectF(renderer_, &r);
        return;
    }
    // Four bands that do not overlap, so a translucent outline has one alpha.
    SDL_FRect bands[4] = {
        {r.x, r.y, r.w, t},
        {r.x, r.y + r.h - t, r.w, t},
        {r.x, r.y + t, t, r.h - 2 * t},
        {r.x + r.w - t, r.y + t, t, r.h - 2 * t},
    };
    SDL_RenderFillRectsF(renderer_, bands, 4);
}

// ---------------------------------------------------------------------------------
// Pictures

SdlRenderer::Source& SdlRenderer::source(const std::string& path) {
    auto found = sources_.find(path);
    if (found != sources_.end()) return found->second;
    Source& src = sources_[path];
    if (path.empty()) {
        markBad(src, "empty picture path");
        return src;
    }
    std::string full = assetRoot_ + "/" + path;
    std::ifstream in(full, std::ios::binary | std::ios::ate);
    if (!in) {
        markBad(src, "cannot open " + full);
        return src;
    }
    std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<std::size_t>(size) > kMaxSvgBytes) {
        markBad(src, size <= 0 ? "empty or unreadable file " + full : "file too large " + full);
        return src;
    }
    auto bytes = std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) {
        markBad(src, "cannot read " + full);
        return src;
    }
    src.hash = pictureHash(bytes->data(), bytes->size());
    src.bytes = std::move(bytes);
    return src;
}

void SdlRenderer::markBad(Source& src, const std::string& reason) {
    src.state = SourceState::Bad;
    src.reason = reason;
    src.bytes.reset();
}

void SdlRenderer::reportBad(Source& src, const std::string& path) {
    if (src.logged) return;
    src.logged = true;
    eng::log().error("picture " + path + ": " + src.reason);
}

bool SdlRenderer::validate(Source& src, const std::string& path) {
    if (src.state != SourceState::Unknown) return src.state == SourceState::Ok;
    if (!looksLikeSvg(src.bytes->data(), src.bytes->size())) {
        markBad(src, "not an SVG file");
        return false;
    }
    // Parsing is the check; rasterising at 1 x 1 costs next to nothing.
    SDL_RWops* rw = SDL_RWFromConstMem(src.bytes->data(), static_cast<int>(src.bytes->size()));
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, 1, 1);
    SDL_RWclose(rw);
    if (!s) {
        markBad(src, std::string("cannot parse the SVG (") + IMG_GetError() + ")");
        return false;
    }
    SDL_FreeSurface(s);
    src.state = SourceState::Ok;
    return true;
}

bool pictureRasterSize(float w, float h, float scale, int maxTextureW, int maxTextureH, int* outW, int* outH) {
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return false;
    double dw = std::max(1.0, std::round(double(w) * scale));
    double dh = std::max(1.0, std::round(double(h) * scale));
    // Past the texture limits, rasterise smaller and let the copy stretch it.
    double f = std::min({1.0, maxTextureW / dw, maxTextureH / dh, std::sqrt(double(kMaxPicturePixels) / (dw * dh))});
    *outW = std::max(1, static_cast<int>(dw * f));
    *outH = std::max(1, static_cast<int>(dh * f));
    return true;
}

bool SdlRenderer::devicePictureSize(const eng::Rect& dst, int* w, int* h) const {
    if (!finite(dst)) return false;
    return pictureRasterSize(dst.w, dst.h, box_.scale, maxTextureW_, maxTextureH_, w, h);
}

SdlRenderer::PictureList::iterator SdlRenderer::startPicture(Source& src, std::uint64_t key, int w, int h) {
    ++rasterCount_;
    // Counted at its final size from the start, so a run of prefetches cannot pass the cap.
    PictureEntry entry{};
    entry.source = &src;
    entry.sizeKey = key;
    entry.texture = nullptr;
    entry.bytes = std::size_t(w) * std::size_t(h) * 4;
    pictures_.push_front(entry);
    auto e = pictures_.begin();
    e->pending = pool_->submit(src.bytes, w, h, src.hash);
    pendingById_[e->pending] = e;
    src.sizes[key] = e;
    pictureBytes_ += e->bytes;
    return e;
}

// Turns a pending picture into a texture, waiting for its raster if need be. False
// (the entry gone, the source marked bad) when it cannot be made.
bool SdlRenderer::settle(PictureList::iterator e) {
    if (e->texture) return true;
    std::string why;
    bool opaque = false;
    SDL_Surface* surface = pool_->take(e->pending, &why, &opaque);
    pendingById_.erase(e->pending);
    e->pending = 0;
    Source& src = *e->source;
    if (!surface) {
        dropPicture(e);
        markBad(src, why);
        return false;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                             surface->w, surface->h);
    if (texture && SDL_UpdateTexture(texture, nullptr, surface->pixels, surface->pitch) != 0) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    std::size_t bytes = std::size_t(surface->w) * std::size_t(surface->h) * 4;
    SDL_FreeSurface(surface);
    if (!texture) {
        dropPicture(e);
        markBad(src, std::string("cannot make a texture (") + SDL_GetError() + ")");
        return false;
    }
    src.state = SourceState::Ok;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    e->texture = texture;
    e->opaque = opaque;
    pictureBytes_ = pictureBytes_ - e->bytes + bytes;
    e->bytes = bytes;
    return true;
}

SdlRenderer::PictureEntry* SdlRenderer::picture(const std::string& path, int w, int h, bool* notYet) {
    Source& src = source(path);
    if (src.state == SourceState::Bad) return nullptr;
    std::uint64_t key = (static_cast<std::uint64_t>(w) << 32) | static_cast<std::uint32_t>(h);
    auto hit = src.sizes.find(key);
    PictureList::iterator e;
    if (hit != src.sizes.end()) {
        e = hit->second;
        pictures_.splice(pictures_.begin(), pictures_, e);
    } else {
        // The raster job checks that it is an SVG at all; settle() marks it bad if not.
        e = startPicture(src, key, w, h);
    }
    if (inFrame_) e->lastFrame = frameNo_;
    if (!e->texture && !pool_->ready(e->pending)) {
        if (notYet) {
            *notYet = true;
            missing_.push_back(e->pending);
            return nullptr;
        }
        ++waitCount_;
    }
    if (!settle(e)) return nullptr;
    evictPictures();
    return &*e;
}

void SdlRenderer::dropPicture(PictureList::iterator e) {
    dropTurned(*e);
    if (e->texture) SDL_DestroyTexture(e->texture);
    if (e->pending) {
        pool_->cancel(e->pending);
        pendingById_.erase(e->pending);
    }
    pictureBytes_ -= e->bytes;
    e->source->sizes.erase(e->sizeKey);
    pictures_.erase(e);
}

void SdlRenderer::evictPictures() {
    // Oldest first, never one the current (or, between frames, the last) frame drew,
    // nor the newest: a frame larger than the whole cap is still drawn whole.
    auto it = pictures_.end();
    while (pictureBytes_ > pictureLimit_ && it != pictures_.begin()) {
        --it;
        if (it == pictures_.begin()) break;  // nor the newest
        if (it->lastFrame == frameNo_ && frameNo_ != 0) continue;
        auto victim = it++;
        dropPicture(victim);
    }
}

void SdlRenderer::setPictureCacheLimit(std::size_t bytes) {
    pictureLimit_ = bytes;
    pictureLimitFixed_ = true;
    evictPictures();
}

bool SdlRenderer::drawPicture(const std::string& path, const eng::Rect& dst, eng::Color tint, float degrees) {
    int w = 0, h = 0;
    if (!devicePictureSize(dst, &w, &h)) {
        // Nothing to draw at this size, but the answer about the picture holds.
        Source& src = source(path);
        if (validate(src, path)) return true;
        reportBad(src, path);
        return false;
    }
    bool notYet = false;
    bool record = recording();
    if (record) recorded_.push_back([=, this] { drawPicture(path, dst, tint, degrees); });
    PictureEntry* e = picture(path, w, h, record ? &notYet : nullptr);
    if (notYet) {
        frameMissing_ = true;
        return true;
    }
    if (!e) {
        reportBad(sources_.at(path), path);
        return false;
    }
    SDL_Texture* texture = e->texture;
    Uint8 alpha = channel(tint.a);
    if (alpha == 0) return true;
    SDL_SetTextureColorMod(texture, channel(tint.r), channel(tint.g), channel(tint.b));
    SDL_SetTextureAlphaMod(texture, alpha);
    // Whole device pixels, so a picture drawn at its raster size is copied 1:1.
    SDL_FRect d = toDevice(dst);
    SDL_FRect out{std::round(d.x), std::round(d.y), std::max(1.0f, std::round(d.w)), std::max(1.0f, std::round(d.h))};
    bool straight = !std::isfinite(degrees) || std::fmod(degrees, 360.0f) == 0.0f;
    // An opaque picture drawn unrotated and untranslucent covers its rectangle: a
    // plain copy, much cheaper than blending on a software renderer.
    SDL_SetTextureBlendMode(texture, e->opaque && straight && alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (straight) {
        if (e->turned.texture) dropTurned(*e);  // straightened: the turned copy is not needed
        SDL_RenderCopyF(renderer_, texture, nullptr, &out);
    } else if (!drawTurned(*e, out, degrees)) {
        SDL_RenderCopyExF(renderer_, texture, nullptr, &out, degrees, nullptr, SDL_FLIP_NONE);
    }
    return true;
}

void SdlRenderer::dropTurned(PictureEntry& e) {
    if (e.turned.texture) {
        SDL_DestroyTexture(e.turned.texture);
        pictureBytes_ -= e.turned.bytes;
        e.bytes -= e.turned.bytes;
    }
    e.turned.texture = nullptr;
    e.turned.bytes = 0;
}

bool SdlRenderer::drawTurned(PictureEntry& e, const SDL_FRect& out, float degrees) {
    // A GPU turns pictures for free; without frame textures there is no target to turn into.
    if (!software_ || !useTargets_ || !inFrame_) return false;
    int w = int(out.w), h = int(out.h);
    Turned& t = e.turned;
    // A small picture turns in well under a millisecond: keeping it saves nothing.
    if (t.moving || std::size_t(w) * std::size_t(h) < kMinTurnedPixels) return false;
    if (t.texture && (t.degrees != degrees || t.w != w || t.h != h)) {
        // Turned another way since: an animation, turned while drawing from now on.
        dropTurned(e);
        t.moving = true;
        return false;
    }
    if (!t.texture) {
        t.degrees = degrees;
        t.w = w;
        t.h = h;
        double rad = double(degrees) * M_PI / 180.0;
        double tw = std::fabs(w * std::cos(rad)) + std::fabs(h * std::sin(rad));
        double th = std::fabs(w * std::sin(rad)) + std::fabs(h * std::cos(rad));
        // Whole-pixel margins on both sides, so the picture's centre falls on the same
        // fraction of a pixel as on the frame and the pixels come out the same.
        t.marginX = int(std::ceil((tw - w) / 2)) + 1;
        t.marginY = int(std::ceil((th - h) / 2)) + 1;
        int cw = w + 2 * t.marginX, ch = h + 2 * t.marginY;
        t.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, cw, ch);
        if (!t.texture) return false;
        // Turned straight into a clear texture: its pixels, alpha included, as they are.
        SDL_SetRenderTarget(renderer_, t.texture);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
        SDL_RenderClear(renderer_);
        Uint8 r, g, b, a;
        SDL_GetTextureColorMod(e.texture, &r, &g, &b);
        SDL_GetTextureAlphaMod(e.texture, &a);
        SDL_SetTextureColorMod(e.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(e.texture, 255);
        SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_NONE);
        SDL_FRect in{float(t.marginX), float(t.marginY), float(w), float(h)};
        SDL_RenderCopyExF(renderer_, e.texture, nullptr, &in, degrees, nullptr, SDL_FLIP_NONE);
        SDL_SetTextureColorMod(e.texture, r, g, b);
        SDL_SetTextureAlphaMod(e.texture, a);
        SDL_SetRenderTarget(renderer_, frames_[current_]);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t.texture, SDL_ScaleModeNearest);
        t.bytes = std::size_t(cw) * std::size_t(ch) * 4;
        e.bytes += t.bytes;
        pictureBytes_ += t.bytes;
    }
    Uint8 r, g, b, a;
    SDL_GetTextureColorMod(e.texture, &r, &g, &b);
    SDL_GetTextureAlphaMod(e.texture, &a);
    SDL_SetTextureColorMod(t.texture, r, g, b);
    SDL_SetTextureAlphaMod(t.texture, a);
    int cw = w + 2 * t.marginX, ch = h + 2 * t.marginY;
    SDL_FRect at{out.x - t.marginX, out.y - t.marginY, float(cw), float(ch)};
    SDL_RenderCopyF(renderer_, t.texture, nullptr, &at);
    return true;
}

void SdlRenderer::prepare(const std::string& path, float w, float h) {
    if (!waitForPictures_) {
        prefetch(path, w, h);
        return;
    }
    int dw = 0, dh = 0;
    if (!devicePictureSize(eng::Rect{0, 0, w, h}, &dw, &dh)) return;
    if (!picture(path, dw, dh)) reportBad(sources_.at(path), path);
}

void SdlRenderer::fill(const std::string& path, float w, float h) {
    // Only a store on disk: one in memory would hold what this launch may never draw.
    auto& store = pool_->store();
    if (!store || store->dir().empty()) return;
    int dw = 0, dh = 0;
    if (!devicePictureSize(eng::Rect{0, 0, w, h}, &dw, &dh)) return;
    Source& src = source(path);
    if (src.state == SourceState::Bad) return;
    pool_->fill(src.bytes, dw, dh, src.hash);
}

void SdlRenderer::prefetch(const std::string& path, float w, float h) {
    int dw = 0, dh = 0;
    if (!devicePictureSize(eng::Rect{0, 0, w, h}, &dw, &dh)) return;
    Source& src = source(path);
    if (src.state == SourceState::Bad) return;  // said when it is drawn
    std::uint64_t key = (static_cast<std::uint64_t>(dw) << 32) | static_cast<std::uint32_t>(dh);
    // Prefetches since the last drawn frame count as that frame's: they push out older
    // pictures, never the frame's own or each other. One already here is kept the same
    // way, so the prefetches after it cannot push out a stage the player may go back to.
    if (auto hit = src.sizes.find(key); hit != src.sizes.end()) {
        pictures_.splice(pictures_.begin(), pictures_, hit->second);
        hit->second->lastFrame = frameNo_;
        return;
    }
    // One that would find no room is not started: started and dropped, it would be
    // planned again each time it is asked for.
    std::size_t kept = std::size_t(dw) * std::size_t(dh) * 4;
    for (auto& p : pictures_)
        if (p.lastFrame == frameNo_) kept += p.bytes;
    if (kept > pictureLimit_ && !pictures_.empty()) return;
    auto e = startPicture(src, key, dw, dh);
    e->lastFrame = frameNo_;
    evictPictures();
}

void SdlRenderer::finishPrefetched(double seconds) {
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (RasterPool::Id id : pool_->finished()) {
        auto found = pendingById_.find(id);
        if (found == pendingById_.end()) continue;
        // Out of time: the rest waits for the next call, or for its first draw.
        if (Clock::now() >= until) {
            readyLater_.push_back(id);
            continue;
        }
        settle(found->second);
    }
    while (!readyLater_.empty() && Clock::now() < until) {
        RasterPool::Id id = readyLater_.front();
        readyLater_.pop_front();
        auto found = pendingById_.find(id);
        if (found != pendingById_.end()) settle(found->second);
    }
    // The frame held back, drawn now that what it missed is ready (held again if a
    // picture it needs went meanwhile).
    if (!heldBack_.empty() && !inFrame_ && heldPicturesReady()) {
        auto draws = std::move(heldBack_);
        beginFrame(frameClear_);
        for (auto& d : draws) d();
        endFrame();
    }
}

bool SdlRenderer::heldPicturesReady() {
    for (RasterPool::Id id : heldMissing_)
        if (pendingById_.count(id) && !pool_->ready(id)) return false;
    return true;
}

bool SdlRenderer::hasPicture(const std::string& path) {
    // A question, not a use: a missing picture is logged when it is drawn.
    return validate(source(path), path);
}

// ---------------------------------------------------------------------------------
// Text

void SdlRenderer::listFaces() {
    if (facesListed_) return;
    facesListed_ = true;
    const std::string main = "DejaVuSans.ttf";
    auto add = [this](const std::string& path) {
        faces_.emplace_back();
        faces_.back().path = path;
    };
    add(assetRoot_ + "/fonts/" + main);
    std::vector<std::string> others;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(assetRoot_ + "/fonts", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::string ext = it->path().extension().string();
        if (name != main && (ext == ".ttf" || ext == ".otf")) others.push_back(it->path().string());
    }
    std::sort(others.begin(), others.end());
    for (auto& p : others) add(p);
}

TTF_Font* SdlRenderer::font(std::size_t face, int pixelSize) {
    listFaces();
    if (face >= faces_.size()) return nullptr;
    Face& fc = faces_[face];
    auto found = fc.sizes.find(pixelSize);
    if (found != fc.sizes.end()) return found->second;
    if (fc.bad) return nullptr;
    TTF_Font* f = TTF_OpenFont(fc.path.c_str(), pixelSize);
    if (!f) {
        fc.bad = true;
        if (face == 0) {
            fontBad_ = true;
            eng::log().error("text: cannot open the font " + fc.path + " (" + TTF_GetError() + "); no text is drawn");
        } else {
            eng::log().error("text: cannot open the font " + fc.path + " (" + TTF_GetError() + "); not using it");
        }
        return nullptr;
    }
    fc.sizes[pixelSize] = f;
    return f;
}

TTF_Font* SdlRenderer::fontFor(const std::string& text, int pixelSize) {
    TTF_Font* main = font(0, pixelSize);
    if (!main) return nullptr;
    std::vector<eng::CodePoint> cps = eng::decodeUtf8(text);
    auto covers = [&](TTF_Font* f) {
        for (auto& cp : cps)
            if (cp.c >= 0x20 && !TTF_GlyphIsProvided32(f, static_cast<Uint32>(cp.c))) return false;
        return true;
    };
    if (covers(main)) return main;
    for (std::size_t i = 1; i < faces_.size(); ++i)
        if (TTF_Font* f = font(i, pixelSize); f && covers(f)) return f;
    // No font has them all: the main one shows what it can, the rest as boxes.
    if (!boxesLogged_) {
        boxesLogged_ = true;
        eng::log().error("text \"" + excerpt(text) +
                         "\": no font in fonts/ has all its characters (is the Japanese font missing?); they are "
                         "drawn as boxes");
    }
    return main;
}

SDL_Surface* SdlRenderer::renderTextSurface(const std::string& text, int pixelSize, int wrap, eng::TextAlign align) {
    TTF_Font* f = fontFor(text, pixelSize);
    if (!f) return nullptr;
    ++textRenderCount_;
    std::vector<std::string> lines = eng::breakLines(text, wrap, [f](const std::string& line) {
        int w = 0, h = 0;
        if (line.empty() || TTF_SizeUTF8(f, line.c_str(), &w, &h) != 0) return 0;
        return w;
    });
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    if (joined.empty()) joined.push_back(' ');  // SDL_ttf renders no empty text
    TTF_SetFontWrappedAlign(f, ttfAlign(align));
    // Wrap length 0: SDL_ttf breaks at the newlines only.
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, joined.c_str(), SDL_Color{255, 255, 255, 255}, 0);
    if (!s) eng::log().error("text \"" + excerpt(text) + "\": " + TTF_GetError());
    return s;
}

const SdlRenderer::TextEntry* SdlRenderer::textTexture(const std::string& text, int pixelSize, int wrap,
                                                      eng::TextAlign align) {
    std::uint64_t key = textKey(pixelSize, wrap, align);
    auto byText = textIndex_.find(text);
    if (byText != textIndex_.end()) {
        auto hit = byText->second.find(key);
        if (hit != byText->second.end()) {
            texts_.splice(texts_.begin(), texts_, hit->second);
            return &*hit->second;
        }
    }
    if (fontBad_) return nullptr;
    SDL_Surface* s = renderTextSurface(text, pixelSize, wrap, align);
    if (!s && fontBad_) return nullptr;
    // A text that cannot be rendered is remembered too, so it is tried (and logged) once.
    TextEntry entry{text, key, nullptr, 0, 0, 0};
    if (s) {
        entry.texture = SDL_CreateTextureFromSurface(renderer_, s);
        if (entry.texture) {
            SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
            entry.w = s->w;
            entry.h = s->h;
            entry.bytes = std::size_t(s->w) * std::size_t(s->h) * 4;
        } else {
            eng::log().error("text \"" + excerpt(text) + "\": cannot make a texture (" + SDL_GetError() + ")");
        }
        SDL_FreeSurface(s);
    }
    texts_.push_front(std::move(entry));
    textIndex_[text][key] = texts_.begin();
    textBytes_ += texts_.front().bytes;
    evictText();
    return &texts_.front();
}

void SdlRenderer::evictText() {
    while ((textBytes_ > kDefaultTextCacheBytes || texts_.size() > 4096) && texts_.size() > 1) {
        TextEntry& e = texts_.back();
        if (e.texture) SDL_DestroyTexture(e.texture);
        textBytes_ -= e.bytes;
        auto byText = textIndex_.find(e.text);
        byText->second.erase(e.key);
        if (byText->second.empty()) textIndex_.erase(byText);
        texts_.pop_back();
    }
}

void SdlRenderer::drawText(const std::string& text, const eng::Rect& box, float size, eng::Color color,
                           eng::TextAlign align) {
    if (recording()) recorded_.push_back([=, this] { drawText(text, box, size, color, align); });
    if (text.empty() || !finite(box) || !std::isfinite(size) || size <= 0 || channel(color.a) == 0) return;
    int pixelSize = std::clamp(static_cast<int>(std::lround(size * box_.scale)), 1, kMaxTextPixelSize);
    SDL_FRect b = toDevice(box);
    int wrap = b.w > 0 ? static_cast<int>(std::min(std::round(b.w), 1e6f)) : 0;
    const TextEntry* e = textTexture(text, pixelSize, wrap, align);
    if (!e || !e->texture) return;
    // SDL_ttf aligns each line within the block; the block is aligned in the box.
    float x = b.x;
    if (align == eng::TextAlign::Center) x = b.x + (b.w - e->w) / 2;
    if (align == eng::TextAlign::Right) x = b.x + b.w - e->w;
    float y = b.y + (b.h - e->h) / 2;
    SDL_Rect out{static_cast<int>(std::round(x)), static_cast<int>(std::round(y)), e->w, e->h};
    SDL_SetTextureColorMod(e->texture, channel(color.r), channel(color.g), channel(color.b));
    SDL_SetTextureAlphaMod(e->texture, channel(color.a));
    SDL_RenderCopy(renderer_, e->texture, nullptr, &out);
}

void SdlRenderer::measureText(const std::string& text, float size, float wrapWidth, float* w, float* h) {
    int mw = 0, mh = 0;
    if (!text.empty() && std::isfinite(size) && size > 0) {
        int pixelSize = std::clamp(static_cast<int>(std::lround(size * box_.scale)), 1, kMaxTextPixelSize);
        int wrap = (std::isfinite(wrapWidth) && wrapWidth > 0)
                       ? static_cast<int>(std::min(std::round(wrapWidth * box_.scale), 1e6f))
                       : 0;
        std::uint64_t key = textKey(pixelSize, wrap, eng::TextAlign::Left);
        auto& sizes = measured_[text];
        auto hit = sizes.find(key);
        if (hit != sizes.end()) {
            mw = hit->second.first;
            mh = hit->second.second;
        } else {
            // Left-aligned: a single line is as wide as its text; several wrapped
            // lines are as wide as the wrap width.
            if (SDL_Surface* s = renderTextSurface(text, pixelSize, wrap, eng::TextAlign::Left)) {
                mw = s->w;
                mh = s->h;
                SDL_FreeSurface(s);
            }
            if (measuredCount_ >= kMaxMeasured) {
                measured_.clear();
                measuredCount_ = 0;
            }
            measured_[text][key] = {mw, mh};
            ++measuredCount_;
        }
    }
    if (w) *w = mw / box_.scale;
    if (h) *h = mh / box_.scale;
}

// ---------------------------------------------------------------------------------

void SdlRenderer::dropTextures() {
    for (auto& e : pictures_) {
        if (e.texture) SDL_DestroyTexture(e.texture);
        if (e.turned.texture) SDL_DestroyTexture(e.turned.texture);
        if (e.pending) pool_->cancel(e.pending);
    }
    pictures_.clear();
    pendingById_.clear();
    readyLater_.clear();
    for (auto& [path, src] : sources_) src.sizes.clear();
    pictureBytes_ = 0;
    for (auto& e : texts_)
        if (e.texture) SDL_DestroyTexture(e.texture);
    texts_.clear();
    textIndex_.clear();
    textBytes_ = 0;
    if (inFrame_) SDL_SetRenderTarget(renderer_, nullptr);
    destroyFrames();
}

}  // namespace plat

#include "platform/sdl/raster_pool.h"

#include <SDL_image.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/sdl/svg_rewrite.h"

namespace plat {

namespace {

// Below this many columns a band costs more in parsing than it saves.
constexpr int kMinBandCols = 96;

bool number(const std::string& s, float* out) {
    const char* b = s.c_str();
    char* e = nullptr;
    float v = std::strtof(b, &e);
    if (e == b) return false;
    if (std::strcmp(e, "px") == 0) e += 2;
    if (*e != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

// Alpha is the high byte of an ARGB8888 pixel.
bool allOpaque(const SDL_Surface* s, int left, int cols) {
    for (int y = 0; y < s->h; ++y) {
        auto* p = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + std::size_t(y) * s->pitch);
        for (int x = left; x < left + cols; ++x)
            if ((p[x] >> 24) != 0xff) return false;
    }
    return true;
}

// Percentages are of the viewport, which a band narrows, except in a gradient that
// is in the shape's own units (the default) and in gradient stops. Anything else
// with a '%' in it (a comment, a text) is not looked at closer: the picture is whole.
bool viewportFree(const std::vector<unsigned char>& svg) {
    static const char kUserSpace[] = "userSpaceOnUse";
    bool userSpace = std::search(svg.begin(), svg.end(), kUserSpace, kUserSpace + sizeof kUserSpace - 1) != svg.end();
    for (auto it = std::find(svg.begin(), svg.end(), '%'); it != svg.end(); it = std::find(it + 1, svg.end(), '%')) {
        auto lt = std::find(std::make_reverse_iterator(it), svg.rend(), '<');
        if (lt == svg.rend()) return false;
        auto name = lt.base(), end = name;
        while (end != it && (std::isalnum(*end) || *end == ':' || *end == '_' || *end == '-')) ++end;
        std::string tag(name, end);
        if (tag == "stop") continue;
        if ((tag == "linearGradient" || tag == "radialGradient") && !userSpace) continue;
        return false;
    }
    return true;
}

}  // namespace

bool looksLikeSvg(const void* data, std::size_t size) {
    SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
    if (!rw) return false;
    bool svg = IMG_isSVG(rw);
    SDL_RWclose(rw);
    return svg;
}

namespace {

SDL_Surface* rasterise(const void* data, std::size_t size, int w, int h, std::string* error) {
    if (!looksLikeSvg(data, size)) {
        *error = "not an SVG file";
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
    if (!rw) {
        *error = std::string("cannot read the picture (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
    SDL_RWclose(rw);
    if (!s) *error = std::string("cannot parse the SVG (") + IMG_GetError() + ")";
    return s;
}

// The whole picture in one piece, as ARGB8888.
SDL_Surface* rasteriseWhole(const std::vector<unsigned char>& svg, int w, int h, std::string* error, bool* opaque) {
    SDL_Surface* s = rasterise(svg.data(), svg.size(), w, h, error);
    if (!s) return nullptr;
    SDL_Surface* out = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    if (!out) {
        *error = std::string("cannot convert the picture (") + SDL_GetError() + ")";
        return nullptr;
    }
    *opaque = allOpaque(out, 0, out->w);
    return out;
}

}  // namespace

bool parseSvgFrame(const std::vector<unsigned char>& svg, SvgFrame* f) {
    std::string head(svg.begin(), svg.begin() + std::min<std::size_t>(svg.size(), 4096));
    std::size_t at = head.find("<svg");
    if (at == std::string::npos || at + 4 >= head.size() || !std::isspace(static_cast<unsigned char>(head[at + 4])))
        return false;
    std::size_t end = head.find('>', at);
    if (end == std::string::npos) return false;
    // Only the plain attributes: anything else on the root (a transform, an aspect
    // rule) could tie rows together.
    bool hasW = false, hasH = false, hasBox = false;
    std::size_t i = at + 4;
    while (i < end) {
        while (i < end && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
        if (i >= end || head[i] == '/') break;
        std::size_t eq = head.find('=', i);
        if (eq == std::string::npos || eq >= end || eq + 1 >= end || head[eq + 1] != '"') return false;
        std::string name = head.substr(i, eq - i);
        std::size_t close = head.find('"', eq + 2);
        if (close == std::string::npos || close >= end) return false;
        std::string value = head.substr(eq + 2, close - eq - 2);
        i = close + 1;
        if (name == "width") hasW = number(value, &f->width);
        else if (name == "height") hasH = number(value, &f->height);
        else if (name == "viewBox") {
            hasBox = std::sscanf(value.c_str(), "%f %f %f %f", &f->vx, &f->vy, &f->vw, &f->vh) == 4;
        } else if (name != "xmlns" && name != "xmlns:xlink" && name != "version") {
            return false;
        }
    }
    if (!hasW || !hasH || !hasBox || !(f->width > 0) || !(f->height > 0) || !(f->vw > 0) || !(f->vh > 0))
        return false;
    // Same units per pixel both ways, so the viewBox fit adds no offset.
    if (std::fabs(f->width / f->vw - f->height / f->vh) > 1e-4f * (f->width / f->vw)) return false;
    if (!viewportFree(svg)) return false;
    f->tagBegin = at;
    f->tagEnd = end + 1;
    return true;
}

std::string svgBand(const std::vector<unsigned char>& svg, const SvgFrame& f, float scale, int left, int cols) {
    double unitsPerPx = double(f.vw) / f.width;
    double bandW = double(cols) / scale;  // SVG pixels
    std::string out(svg.begin(), svg.begin() + f.tagBegin);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(float(bandW)) + "\" height=\"" + num(f.height) +
           "\" viewBox=\"" + num(float(f.vx + left / double(scale) * unitsPerPx)) + " " + num(f.vy) + " " +
           num(float(bandW * unitsPerPx)) + " " + num(f.vh) + "\">";
    // Every shape is walked down every row of a band; those out of its reach go.
    out += shapesReaching(svg, f.tagEnd, f.vx, scale / unitsPerPx, left, left + cols);
    return out;
}

// ---------------------------------------------------------------------------------

int RasterPool::defaultThreads() {
    // GE_RASTER_THREADS=N overrides, for measuring (0: the drawing thread alone).
    if (const char* env = std::getenv("GE_RASTER_THREADS")) {
        char* end = nullptr;
        long v = std::strtol(env, &end, 10);
        if (end != env && *end == 0 && v >= 0 && v <= 16) return int(v);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n <= 1 ? 0 : int(std::min(n - 1, 4u));
}

RasterPool::RasterPool(int threads) {
#ifdef M_MMAP_THRESHOLD
    // Pictures are large buffers made on one thread and freed on another. glibc would
    // otherwise raise its mmap threshold after the first free and keep such buffers in
    // per-thread heaps it seldom gives back: resident memory grew by tens of MB.
    if (threads > 0) mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // SDL threads, not std::thread: SDL frees a thread's error text (set by a
    // picture that fails) only for threads it started itself.
    for (int i = 0; i < threads; ++i) {
        SDL_Thread* t = SDL_CreateThread(
            [](void* self) {
                static_cast<RasterPool*>(self)->work();
                return 0;
            },
            "raster", this);
        if (!t) break;  // fewer workers; waiting threads do the rest
        workers_.push_back(t);
    }
}

RasterPool::~RasterPool() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        dropFills();
        queue_.clear();
    }
    wake_.notify_all();
    for (SDL_Thread* t : workers_) SDL_WaitThread(t, nullptr);
    for (auto& [id, j] : jobs_)
        if (j->out) SDL_FreeSurface(j->out);
}

// Queued jobs nobody will take (fills, cancelled ones) that no worker has started:
// their planned surfaces go with them.
void RasterPool::dropFills() {
    for (auto& j : queue_)
        if (j->cancelled && j->started == 0 && j->out) {
            SDL_FreeSurface(j->out);
            j->out = nullptr;
        }
    fillQueue_.clear();
}

void RasterPool::plan(Job& j) {
    // Whole pictures too: the loader's dashing is wrong however the picture is cut.
    std::vector<unsigned char> plain;
    if (expandDashes(*j.svg, &plain)) j.svg = std::make_shared<const std::vector<unsigned char>>(std::move(plain));
    if (!banding_ || !parseSvgFrame(*j.svg, &j.frame)) return;
    // The size SDL2_image gives: the largest that fits (w, h) at the picture's aspect.
    float sx = float(j.w) / j.frame.width, sy = float(j.h) / j.frame.height;
    j.scale = std::min(sx, sy);
    int ow = int(std::ceil(j.frame.width * j.scale)), oh = int(std::ceil(j.frame.height * j.scale));
    int bands = std::min(int(workers_.size()) + 1, ow / kMinBandCols);
    if (bands < 2 || oh < 1) return;
    j.out = SDL_CreateRGBSurfaceWithFormat(0, ow, oh, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!j.out) return;
    j.bands = bands;
    j.bandCols = (ow + bands - 1) / bands;
    j.bands = (ow + j.bandCols - 1) / j.bandCols;
}

void RasterPool::setStore(std::shared_ptr<PictureStore> store) {
    std::lock_guard<std::mutex> lock(mu_);
    store_ = std::move(store);
}

RasterPool::Id RasterPool::submit(Bytes svg, int w, int h, std::uint64_t hash) {
    auto j = std::make_shared<Job>();
    j->svg = std::move(svg);
    j->w = w;
    j->h = h;
    if (store_ && hash) {
        j->key = PictureKey{hash, w, h, version_};
        j->keyed = true;
        j->fromStore = store_->has(j->key);
    }
    // A stored picture is one decode: no bands, no rewriting.
    if (!j->fromStore) plan(*j);
    std::lock_guard<std::mutex> lock(mu_);
    j->id = next_++;
    jobs_[j->id] = j;
    queue_.push_back(j);
    wake_.notify_all();
    return j->id;
}

void RasterPool::fill(Bytes svg, int w, int h, std::uint64_t hash) {
    if (!store_ || !hash) return;
    PictureKey key{hash, w, h, version_};
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!filled_.insert(key).second) return;
    }
    if (store_->contains(key)) return;
    auto j = std::make_shared<Job>();
    j->svg = std::move(svg);
    j->w = w;
    j->h = h;
    j->key = key;
    j->keyed = true;
    j->filling = true;
    j->cancelled = true;  // nobody takes it: saved, then freed
    std::lock_guard<std::mutex> lock(mu_);
    j->id = next_++;
    fillQueue_.push_back(j);
    wake_.notify_all();
}

void RasterPool::runBand(Job& j, int b, SDL_Surface** surface, std::string* error, bool* opaque) {
    if (j.bands == 1) {
        if (j.fromStore) {
            *surface = store_->load(j.key, opaque);
            if (*surface) return;
            // Gone or damaged since it was looked up: made again, dashes written out first.
            std::vector<unsigned char> plain;
            if (expandDashes(*j.svg, &plain)) j.svg = std::make_shared<const std::vector<unsigned char>>(std::move(plain));
            j.fromStore = false;
        }
        *surface = rasteriseWhole(*j.svg, j.w, j.h, error, opaque);
        return;
    }
    int left = b * j.bandCols;
    int cols = std::min(j.bandCols, j.out->w - left);
    std::string text = svgBand(*j.svg, j.frame, j.scale, left, cols);
    SDL_Surface* s = rasterise(text.data(), text.size(), cols, j.out->h, error);
    if (!s) return;
    if (s->w < cols || s->h < j.out->h) {
        // Rounding left the band short: the whole picture is made in one piece instead.
        *error = "band";
    } else {
        // Each band writes only its own columns of the shared surface.
        SDL_ConvertPixels(cols, j.out->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ARGB8888,
                          static_cast<Uint8*>(j.out->pixels) + std::size_t(left) * 4, j.out->pitch);
        *opaque = allOpaque(j.out, left, cols);
    }
    SDL_FreeSurface(s);
}

bool RasterPool::finishBand(const JobPtr& j, SDL_Surface* surface, bool opaque, const std::string& error,
                            std::unique_lock<std::mutex>&) {
    if (j->bands == 1) j->out = surface;
    j->opaque = j->opaque && opaque;
    if (!error.empty() && !j->failed) {
        j->failed = true;
        j->error = error;
    }
    ++j->left;  // bands done
    // A finished picture goes into the store even when nobody wants it any more:
    // the work is done, and a later draw of it is then a decode.
    bool toStore = j->left == j->bands && j->keyed && !j->fromStore && !j->failed && j->out && store_;
    if (j->cancelled) {
        if (toStore) {
            j->saving = true;
            return true;
        }
        // A fill job's later bands are still to run into the surface.
        if (j->left == j->started && (!j->filling || j->started == j->bands) && j->out) {
            SDL_FreeSurface(j->out);
            j->out = nullptr;
        }
        return false;
    }
    if (j->left < j->bands) return false;
    if (toStore) {
        j->saving = true;
        return true;
    }
    complete(j);
    return false;
}

void RasterPool::complete(const JobPtr& j) {
    j->complete = true;
    finished_.push_back(j->id);
    done_.notify_all();
}

bool RasterPool::runOne(std::unique_lock<std::mutex>& lock, const JobPtr& only) {
    JobPtr j;
    if (only) {
        if (only->started >= only->bands) return false;
        j = only;
    } else if (!queue_.empty()) {
        j = queue_.front();
    } else {
        // A fill is planned (its surface made) only when a worker gets to it, so the
        // waiting fills hold no pixels; its bands then join the queue.
        if (fillQueue_.empty()) return false;
        JobPtr f = fillQueue_.front();
        fillQueue_.pop_front();
        lock.unlock();
        plan(*f);
        lock.lock();
        queue_.push_back(f);
        wake_.notify_all();
        return true;
    }
    int b = j->started++;
    if (j->started == j->bands) queue_.erase(std::find(queue_.begin(), queue_.end(), j));
    lock.unlock();
    SDL_Surface* s = nullptr;
    std::string error;
    bool opaque = true;
    runBand(*j, b, &s, &error, &opaque);
    lock.lock();
    if (finishBand(j, s, opaque, error, lock)) {
        // Compressed and written outside the lock; nobody takes or frees the surface
        // while it is being saved.
        lock.unlock();
        store_->save(j->key, j->out, j->opaque, !j->filling);
        lock.lock();
        j->saving = false;
        if (j->cancelled) {
            SDL_FreeSurface(j->out);
            j->out = nullptr;
        } else {
            complete(j);
        }
    }
    return true;
}

void RasterPool::work() {
    std::unique_lock<std::mutex> lock(mu_);
    ++running_;
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty() || !fillQueue_.empty(); });
        if (stop_) break;
        runOne(lock, nullptr);
    }
    --running_;
    done_.notify_all();
}

bool RasterPool::stopWithin(double seconds) {
    {
        std::unique_lock<std::mutex> lock(mu_);
        stop_ = true;
        dropFills();
        queue_.clear();
        wake_.notify_all();
        if (!done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return running_ == 0; }))
            return false;
    }
    for (SDL_Thread* t : workers_) SDL_WaitThread(t, nullptr);
    workers_.clear();
    return true;
}

SDL_Surface* RasterPool::take(Id id, std::string* error, bool* opaque) {
    std::unique_lock<std::mutex> lock(mu_);
    auto found = jobs_.find(id);
    if (found == jobs_.end()) {
        if (error) *error = "no such raster job";
        return nullptr;
    }
    JobPtr j = found->second;
    // Waited for: its bands go first.
    auto q = std::find(queue_.begin(), queue_.end(), j);
    if (q != queue_.end() && q != queue_.begin()) {
        queue_.erase(q);
        queue_.push_front(j);
    }
    while (!j->complete) {
        if (!runOne(lock, j)) done_.wait(lock, [&] { return j->complete; });
    }
    jobs_.erase(id);
    finished_.erase(std::remove(finished_.begin(), finished_.end(), id), finished_.end());
    lock.unlock();

    SDL_Surface* out = j->out;
    j->out = nullptr;
    bool op = j->opaque;
    std::string why = j->error;
    if (j->failed && why == "band") {
        SDL_FreeSurface(out);
        why.clear();
        out = rasteriseWhole(*j->svg, j->w, j->h, &why, &op);
    } else if (j->failed) {
        if (out) SDL_FreeSurface(out);
        out = nullptr;
    }
    if (!out && error) *error = why;
    if (opaque) *opaque = op;
    return out;
}

bool RasterPool::ready(Id id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = jobs_.find(id);
    return found != jobs_.end() && found->second->complete;
}

void RasterPool::cancel(Id id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = jobs_.find(id);
    if (found == jobs_.end()) return;
    JobPtr j = found->second;
    jobs_.erase(found);
    queue_.erase(std::remove(queue_.begin(), queue_.end(), j), queue_.end());
    finished_.erase(std::remove(finished_.begin(), finished_.end(), id), finished_.end());
    j->cancelled = true;
    if (j->left == j->started && j->out && !j->saving) {  // nothing running on it
        SDL_FreeSurface(j->out);
        j->out = nullptr;
    }
}

std::vector<RasterPool::Id> RasterPool::finished() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Id> out;
    out.swap(finished_);
    return out;
}

}  // namespace plat

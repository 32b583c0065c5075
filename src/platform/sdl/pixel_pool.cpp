#include "platform/sdl/pixel_pool.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {

// Below this a buffer comes from the heap's own free lists anyway.
constexpr std::size_t kMinPooled = 256 * 1024;
// Marks a surface whose pixels belong to the pool.
char kPooledTag;

struct Pool {
    std::mutex mu;
    std::unordered_map<std::size_t, std::vector<void*>> free;  // by size in bytes
    std::size_t bytes = 0;
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: surfaces may be freed during exit
    return *p;
}

void* takeBuffer(std::size_t size) {
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> lock(p.mu);
        auto found = p.free.find(size);
        if (found != p.free.end() && !found->second.empty()) {
            void* b = found->second.back();
            found->second.pop_back();
            p.bytes -= size;
            return b;
        }
    }
    return std::malloc(size);
}

void giveBack(void* b, std::size_t size) {
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> lock(p.mu);
        // Full: the oldest buffers of other sizes go first, so the sizes in use stay.
        for (auto it = p.free.begin(); p.bytes + size > kPixelPoolCap && it != p.free.end(); ++it) {
            while (!it->second.empty() && p.bytes + size > kPixelPoolCap) {
                std::free(it->second.front());
                it->second.erase(it->second.begin());
                p.bytes -= it->first;
            }
        }
        if (p.bytes + size <= kPixelPoolCap) {
            p.free[size].push_back(b);
            p.bytes += size;
            return;
        }
    }
    std::free(b);
}

}  // namespace

SDL_Surface* pooledSurface(int w, int h) {
    if (w <= 0 || h <= 0) return nullptr;
    std::size_t size = std::size_t(w) * std::size_t(h) * 4;
    if (size < kMinPooled) return SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    void* pixels = takeBuffer(size);
    if (!pixels) return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        giveBack(pixels, size);
        return nullptr;
    }
    s->userdata = &kPooledTag;
    return s;
}

void freeSurface(SDL_Surface* s) {
    if (!s) return;
    if (s->userdata == &kPooledTag) {
        // SDL leaves pixels it was handed alone.
        giveBack(s->pixels, std::size_t(s->w) * std::size_t(s->h) * 4);
        s->userdata = nullptr;
    }
    SDL_FreeSurface(s);
}

std::size_t pooledBytes() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mu);
    return p.bytes;
}

}  // namespace plat

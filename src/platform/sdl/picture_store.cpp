/*
 * Packs finished pictures into one byte block, header then zstd frame, and hands them back as
 * surfaces. save builds the block and gives the same bytes to memory and to a file; load looks in
 * memory, then in the folder, and sends either through unpack, whose refusal makes load drop the
 * entry. mu_ guards the maps, the byte count and the counters, while compression, decoding and the
 * reading and writing of entries run outside it. remember and listFolder expect mu_ to be held
 * already; contains and drop take it themselves, so calling them with it held would deadlock.
 */
#include "platform/sdl/picture_store.h"

#include <SDL_image.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace plat {

namespace {

// Raised whenever our side of rasterising changes its pixels (bands, dash rewriting).
constexpr std::uint32_t kOwnRasterVersion = 1;
constexpr char kMagic[4] = {'G', 'E', 'P', 'S'};
// Raise this when Header's layout or meaning changes: unpack refuses files with another number,
// and load then deletes them.
constexpr std::uint32_t kFormat = 1;
constexpr int kLevel = 1;
// Bigger than any picture the renderer makes (16 M pixels): a header saying more is damage.
constexpr std::size_t kMaxPixels = std::size_t(16) << 20;

struct Header {
    char magic[4];
    std::uint32_t format, version, w, h;  // the key
    std::uint32_t sw, sh;                 // the surface's size (the picture's aspect kept in w x h)
    std::uint32_t flags, reserved;
    std::uint64_t hash;
};
// The fields up to reserved take 36 bytes, 4 of padding bring hash to offset 40, and it ends at
// 48. Swapping two fields of equal size passes this check yet still changes the files.
static_assert(sizeof(Header) == 48, "the header is written as it is laid out");

struct CctxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// One context per thread, so compressing needs no lock. The parameters stay set from one
// ZSTD_compress2 call to the next, hence set only at creation. Null when creation fails; the next
// call tries again.
ZSTD_CCtx* compressor() {
    thread_local std::unique_ptr<ZSTD_CCtx, CctxFree> ctx;
    if (!ctx) {
        ctx.reset(ZSTD_createCCtx());
        if (ctx) {
            ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, kLevel);
            ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_checksumFlag, 1);
        }
    }
    return ctx.get();
}

struct DctxFree {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

// One per thread, kept: a fresh context per picture costs more than small pictures take to decode.
std::size_t decompress(void* dst, std::size_t cap, const void* src, std::size_t size) {
    thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> ctx(ZSTD_createDCtx());
    return ctx ? ZSTD_decompressDCtx(ctx.get(), dst, cap, src, size) : ZSTD_decompress(dst, cap, src, size);
}

}  // namespace

// Every field takes part: one left out would let two different pictures share an entry in memory_.
bool PictureKey::operator<(const PictureKey& o) const {
    return std::tie(hash, w, h, version) < std::tie(o.hash, o.w, o.h, o.version);
}

// Bytes are read as unsigned, so values above 127 are not sign-extended into the upper bits. The
// product wraps at 64 bits by design, and empty input gives the starting constant.
std::uint64_t pictureHash(const void* data, std::size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// One byte per part: own version 1 with SDL_image 2.6.3 gives 0x01020603. The linked library is
// asked, not the headers, so a swapped shared library counts as a change.
std::uint32_t rasteriserVersion() {
    const SDL_version* img = IMG_Linked_Version();
    return (kOwnRasterVersion << 24) | (std::uint32_t(img->major) << 16) | (std::uint32_t(img->minor) << 8) |
           std::uint32_t(img->patch);
}

std::string defaultPictureStoreDir() {
    // Only absolute paths count, as a relative one would move with the working directory; a
    // relative XDG_CACHE_HOME falls through to HOME.
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return std::string(x) + "/garden-escape";
    if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.cache/garden-escape";
    return "";
}

PictureStore::PictureStore(std::string dir, std::size_t memoryCap) : dir_(std::move(dir)), cap_(memoryCap) {}

std::string PictureStore::fileName(const PictureKey& key) const {
    // The version is not in the name: a stale file is found, read as stale and deleted.
    char buf[64];
    // Hash 0x1f at 640 x 480 gives "000000000000001f-640x480.px". The longest name, with two
    // 11-character ints, needs 44 bytes with its terminator.
    std::snprintf(buf, sizeof buf, "%016llx-%dx%d.px", static_cast<unsigned long long>(key.hash), key.w, key.h);
    return buf;
}

void PictureStore::listFolder() {
    if (listed_ || dir_.empty()) return;
    // Set before the scan, so a missing folder is not scanned again; from then on onDisk_ changes
    // only through save, load and drop.
    listed_ = true;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir_, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".px") onDisk_.insert(it->path().filename().string());
}

bool PictureStore::has(const PictureKey& key) {
    bool in = contains(key);
    std::lock_guard<std::mutex> lock(mu_);
    ++lookups_;
    found_ += in;
    return in;
}

bool PictureStore::contains(const PictureKey& key) {
    std::lock_guard<std::mutex> lock(mu_);
    if (memory_.count(key)) return true;
    listFolder();
    // Judged by name alone, so a file from another rasteriser version also answers yes; load finds
    // that out later.
    return onDisk_.count(fileName(key)) > 0;
}

// Null means there is no file, a plain miss. An entry with too few bytes means a damaged file,
// which unpack refuses so that load deletes it.
PictureStore::EntryPtr PictureStore::readFile(const PictureKey& key) {
    std::ifstream in(dir_ + "/" + fileName(key), std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    std::streamoff size = in.tellg();
    if (size < std::streamoff(sizeof(Header)) || size > std::streamoff(kMaxPixels * 4 + 4096)) {
        return std::make_shared<Entry>();  // damaged: unpack refuses it
    }
    auto e = std::make_shared<Entry>();
    e->packed.resize(std::size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(e->packed.data()), size)) e->packed.clear();
    if (e->packed.size() >= sizeof(Header)) {
        Header h;
        std::memcpy(&h, e->packed.data(), sizeof h);
        // Read before the header is checked, but load passes it on only once unpack has accepted
        // the same bytes.
        e->opaque = h.flags & 1;
    }
    return e;
}

SDL_Surface* PictureStore::unpack(const PictureKey& key, const Entry& e) {
    if (e.packed.size() < sizeof(Header)) return nullptr;
    Header h;
    std::memcpy(&h, e.packed.data(), sizeof h);
    if (std::memcmp(h.magic, kMagic, 4) != 0 || h.format != kFormat || h.version != key.version ||
        h.hash != key.hash || h.w != std::uint32_t(key.w) || h.h != std::uint32_t(key.h))
        return nullptr;
    int sw = int(h.sw), sh = int(h.sh);
    // The side limits are tested before the product, so the int copies are in range when
    // multiplied. 4096 x 4096 is exactly kMaxPixels and still passes.
    if (h.sw == 0 || h.sh == 0 || h.sw > 65536 || h.sh > 65536 || std::size_t(sw) * std::size_t(sh) > kMaxPixels)
        return nullptr;
    const unsigned char* frame = e.packed.data() + sizeof h;
    std::size_t frameSize = e.packed.size() - sizeof h;
    std::size_t raw = std::size_t(sw) * std::size_t(sh) * 4;
    // Compared before the surface is made, so a wrong frame costs no allocation. zstd's "unknown"
    // and "error" results are huge values that cannot equal raw.
    if (ZSTD_getFrameContentSize(frame, frameSize) != raw) return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, sw, sh, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    std::size_t got = 0;
    if (s->pitch == sw * 4) {
        got = decompress(s->pixels, raw, frame, frameSize);
    } else {
        // Padded rows: the frame holds tight ones, so it is decoded aside and copied row by row.
        std::vector<unsigned char> tmp(raw);
        got = decompress(tmp.data(), raw, frame, frameSize);
        if (!ZSTD_isError(got) && got == raw)
            for (int y = 0; y < sh; ++y)
                std::memcpy(static_cast<unsigned char*>(s->pixels) + std::size_t(y) * s->pitch,
                            tmp.data() + std::size_t(y) * sw * 4, std::size_t(sw) * 4);
    }
    // The frame's checksum is checked as it decodes: a flipped bit is an error here.
    if (ZSTD_isError(got) || got != raw) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

void PictureStore::remember(const PictureKey& key, EntryPtr e) {
    auto found = memory_.find(key);
    if (found != memory_.end()) {
        // A replaced entry's bytes come off first, or bytes_ would count the key twice.
        bytes_ -= found->second.first->packed.size();
        order_.erase(found->second.second);
        memory_.erase(found);
    }
    bytes_ += e->packed.size();
    order_.push_back(key);
    memory_[key] = {std::move(e), std::prev(order_.end())};
    // Goes by insertion, as a load from memory does not move its key. With a 48 MB cap, entries of
    // 30 and 15 MB and a new one of 10 MB, the 30 goes and 25 stay. The newest is kept even when
    // it alone exceeds the cap.
    while (bytes_ > cap_ && order_.size() > 1) {
        auto oldest = memory_.find(order_.front());
        bytes_ -= oldest->second.first->packed.size();
        memory_.erase(oldest);
        order_.pop_front();
    }
}

void PictureStore::drop(const PictureKey& key) {
    std::string name = fileName(key);
    {
        std::lock_guard<std::mutex> lock(mu_);
        ++dropped_;
        auto found = memory_.find(key);
        if (found != memory_.end()) {
            bytes_ -= found->second.first->packed.size();
            order_.erase(found->second.second);
            memory_.erase(found);
        }
        onDisk_.erase(name);
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove(dir_ + "/" + name, ec);
    }
}

SDL_Surface* PictureStore::load(const PictureKey& key, bool* opaque) {
    EntryPtr e;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto found = memory_.find(key);
        // The shared pointer keeps the bytes alive while they are unpacked without the lock, even
        // if another thread evicts the entry.
        if (found != memory_.end()) e = found->second.first;
    }
    bool fromDisk = false;
    if (!e && !dir_.empty()) {
        e = readFile(key);
        fromDisk = e != nullptr;
    }
    if (!e) return nullptr;
    SDL_Surface* s = unpack(key, *e);
    if (!s) {
        drop(key);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Remembered only after unpacking worked, so a damaged file takes no room in memory.
    if (fromDisk) {
        remember(key, e);
        onDisk_.insert(fileName(key));
    }
    ++hits_;
    if (opaque) *opaque = e->opaque;
    return s;
}

void PictureStore::save(const PictureKey& key, const SDL_Surface* surface, bool opaque, bool inMemory) {
    if (!surface || surface->format->format != SDL_PIXELFORMAT_ARGB8888 || surface->w <= 0 || surface->h <= 0 ||
        std::size_t(surface->w) * std::size_t(surface->h) > kMaxPixels)
        return;
    ZSTD_CCtx* cctx = compressor();
    if (!cctx) return;
    const int sw = surface->w, sh = surface->h;
    std::size_t raw = std::size_t(sw) * std::size_t(sh) * 4;
    std::vector<unsigned char> rows;
    const void* src = surface->pixels;
    if (surface->pitch != sw * 4) {
        rows.resize(raw);
        for (int y = 0; y < sh; ++y)
            std::memcpy(rows.data() + std::size_t(y) * sw * 4,
                        static_cast<const unsigned char*>(surface->pixels) + std::size_t(y) * surface->pitch,
                        std::size_t(sw) * 4);
        src = rows.data();
    }
    auto e = std::make_shared<Entry>();
    e->opaque = opaque;
    // Sized for zstd's worst case, then cut to what was used; the spare capacity is released
    // because bytes_ counts size only.
    e->packed.resize(sizeof(Header) + ZSTD_compressBound(raw));
    Header h{};
    std::memcpy(h.magic, kMagic, 4);
    h.format = kFormat;
    h.version = key.version;
    h.w = std::uint32_t(key.w);
    h.h = std::uint32_t(key.h);
    h.sw = std::uint32_t(sw);
    h.sh = std::uint32_t(sh);
    h.flags = opaque ? 1 : 0;
    h.hash = key.hash;
    std::memcpy(e->packed.data(), &h, sizeof h);
    std::size_t n = ZSTD_compress2(cctx, e->packed.data() + sizeof h, e->packed.size() - sizeof h, src, raw);
    if (ZSTD_isError(n)) return;
    e->packed.resize(sizeof h + n);
    e->packed.shrink_to_fit();

    std::string name = fileName(key);
    unsigned serial;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Without a folder, memory is the only place left, so inMemory false is overridden.
        if (inMemory || dir_.empty()) remember(key, e);
        serial = ++tempSerial_;
    }
    if (dir_.empty()) return;
    // A temporary name, then a rename: a reader sees the old file or the new one.
    std::string tmp = dir_ + "/." + name + "." + std::to_string(::getpid()) + "." + std::to_string(serial);
    // Only a failed open comes round again; once the file opens, the write is tried once, whatever
    // its outcome.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::FILE* f = std::fopen(tmp.c_str(), "wb");
        if (!f) {
            // The folder may have gone since the last write: made again once.
            std::error_code ec;
            std::filesystem::create_directories(dir_, ec);
            continue;
        }
        bool ok = std::fwrite(e->packed.data(), 1, e->packed.size(), f) == e->packed.size();
        // fclose stands first so the file is closed even after a short write, and its result
        // catches errors in flushing buffered bytes.
        ok = std::fclose(f) == 0 && ok;
        if (ok && std::rename(tmp.c_str(), (dir_ + "/" + name).c_str()) == 0) {
            std::lock_guard<std::mutex> lock(mu_);
            onDisk_.insert(name);
        } else {
            std::remove(tmp.c_str());
        }
        return;
    }
}

std::size_t PictureStore::memoryBytes() {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_;
}

int PictureStore::hits() {
    std::lock_guard<std::mutex> lock(mu_);
    return hits_;
}

int PictureStore::lookups() {
    std::lock_guard<std::mutex> lock(mu_);
    return lookups_;
}

int PictureStore::found() {
    std::lock_guard<std::mutex> lock(mu_);
    return found_;
}

// Counts calls to drop, so two threads refusing the same entry at once add two.
int PictureStore::dropped() {
    std::lock_guard<std::mutex> lock(mu_);
    return dropped_;
}

}  // namespace plat

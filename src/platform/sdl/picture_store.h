// PictureStore: finished rasters kept compressed, so a picture made once is a
// sub-millisecond decode from then on, in this launch and the next ones.
//
// An entry is keyed by the SVG's content hash, the drawn size and the rasteriser's
// version, and holds ARGB8888 pixels compressed with zstd (its frame checksum on).
// Entries live in memory (up to a byte cap, oldest out first) and, when the store has
// a folder, one file each in it, written to a temporary name and renamed, so a reader
// never sees half a file. A file is read back only if its header repeats the whole
// key and its pixels decode to exactly that size with a good checksum; anything else
// is deleted and counts as a miss, so the caller rasterises again. The folder may be
// deleted at any time: reads then miss and the next write makes it again.
//
// Every method may be called from any thread.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace plat {

struct PictureKey {
    std::uint64_t hash = 0;  // of the SVG's bytes (pictureHash)
    int w = 0, h = 0;        // the size asked for, in device pixels
    std::uint32_t version = 0;
    bool operator<(const PictureKey& o) const;
};

// 64-bit FNV-1a of the bytes.
std::uint64_t pictureHash(const void* data, std::size_t size);

// This build's rasteriser: our banding and dash rewriting plus SDL_image's own
// version, so either changing makes every stored picture stale.
std::uint32_t rasteriserVersion();

// $XDG_CACHE_HOME/garden-escape, else ~/.cache/garden-escape; empty when neither
// can be found.
std::string defaultPictureStoreDir();

class PictureStore {
public:
    // dir: where entries are written and read; empty keeps them in memory only.
    explicit PictureStore(std::string dir, std::size_t memoryCap = 48u << 20);

    // The picture, made into a new ARGB8888 surface, or null on a miss.
    SDL_Surface* load(const PictureKey& key, bool* opaque);
    // Whether load would likely hit (in memory, or a file of that name exists).
    bool has(const PictureKey& key);
    // The same, not counted as a lookup.
    bool contains(const PictureKey& key);
    // Keeps an ARGB8888 surface (any size: the raster keeps the picture's aspect
    // inside key's); anything else is ignored.
    // inMemory false: only to the folder (a picture made ahead, maybe never drawn).
    void save(const PictureKey& key, const SDL_Surface* surface, bool opaque, bool inMemory = true);

    const std::string& dir() const { return dir_; }
    std::size_t memoryBytes();
    // Loads answered, and has() asked (once a picture, before rasterising it).
    int hits();
    int lookups();
    // has() answered yes (a job cancelled before its decode loads nothing).
    int found();
    // Entries dropped as damaged or stale.
    int dropped();

private:
    struct Entry {
        bool opaque = false;
        std::vector<unsigned char> packed;  // the file's bytes: header, then the zstd frame
    };
    using EntryPtr = std::shared_ptr<const Entry>;

    std::string fileName(const PictureKey& key) const;
    EntryPtr readFile(const PictureKey& key);
    SDL_Surface* unpack(const PictureKey& key, const Entry& e);
    void remember(const PictureKey& key, EntryPtr e);
    void drop(const PictureKey& key);
    void listFolder();

    std::string dir_;
    std::size_t cap_;
    std::mutex mu_;
    std::map<PictureKey, std::pair<EntryPtr, std::list<PictureKey>::iterator>> memory_;
    std::list<PictureKey> order_;  // front: oldest
    std::size_t bytes_ = 0;
    bool listed_ = false;
    std::set<std::string> onDisk_;  // file names seen in the folder or written to it
    int hits_ = 0, lookups_ = 0, found_ = 0, dropped_ = 0;
    unsigned tempSerial_ = 0;
};

}  // namespace plat

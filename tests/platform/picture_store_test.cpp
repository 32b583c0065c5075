// The compressed picture store: what goes in comes out bit for bit, only under its
// own key, and a damaged, stale or vanished file is a miss, never a wrong picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/sdl/picture_store.h"
#include "platform/sdl/raster_pool.h"

namespace fs = std::filesystem;
using plat::PictureKey;
using plat::PictureStore;

namespace {

// Pixels that depend on the seed, position and alpha, so a swapped or shifted picture shows.
SDL_Surface* pattern(int w, int h, unsigned seed, bool opaque) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x) {
            Uint32 a = opaque ? 0xff : Uint32((x * 7 + seed) & 0xff);
            row[x] = (a << 24) | (Uint32((x + seed) & 0xff) << 16) | (Uint32((y * 3) & 0xff) << 8) | (seed & 0xff);
        }
    }
    return s;
}

bool samePixels(const SDL_Surface* a, const SDL_Surface* b) {
    if (!a || !b || a->w != b->w || a->h != b->h || a->format->format != b->format->format) return false;
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(static_cast<const Uint8*>(a->pixels) + y * a->pitch,
                        static_cast<const Uint8*>(b->pixels) + y * b->pitch, std::size_t(a->w) * 4) != 0)
            return false;
    return true;
}

class PictureStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("ge_store_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<fs::path> files() {
        std::vector<fs::path> v;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir, ec)) v.push_back(e.path());
        return v;
    }
    fs::path dir;
    PictureKey key{0x1234abcd5678ef01ull, 120, 90, 7};
};

TEST_F(PictureStoreTest, RoundTripInMemoryAndFromTheFolder) {
    // The raster keeps the picture's aspect, so its surface may be smaller than the key's size.
    for (auto [w, h, opaque] : {std::tuple{120, 90, true}, {120, 61, false}, {1, 1, false}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        fs::remove_all(dir);
        SDL_Surface* in = pattern(w, h, 5, opaque);
        {
            PictureStore store(dir.string());
            store.save(key, in, opaque);
            bool op = !opaque;
            SDL_Surface* out = store.load(key, &op);
            EXPECT_TRUE(samePixels(in, out));
            EXPECT_EQ(op, opaque);
            SDL_FreeSurface(out);
        }
        // A later launch: a new store on the same folder.
        PictureStore later(dir.string());
        EXPECT_TRUE(later.has(key));
        bool op = !opaque;
        SDL_Surface* out = later.load(key, &op);
        EXPECT_TRUE(samePixels(in, out));
        EXPECT_EQ(op, opaque);
        EXPECT_EQ(later.hits(), 1);
        SDL_FreeSurface(out);
        SDL_FreeSurface(in);
        // Written through a temporary name: nothing but the entry is left.
        ASSERT_EQ(files().size(), 1u);
        EXPECT_EQ(files()[0].extension(), ".px");
    }
}

TEST_F(PictureStoreTest, ServesOnlyTheExactKey) {
    SDL_Surface* in = pattern(120, 90, 9, true);
    PictureStore store(dir.string()), memory("");
    store.save(key, in, true);
    memory.save(key, in, true);
    struct Case {
        const char* what;
        std::function<void(PictureKey&)> change;
    } cases[] = {
        {"another SVG", [](PictureKey& k) { k.hash ^= 1; }},
        {"wider", [](PictureKey& k) { k.w += 1; }},
        {"taller", [](PictureKey& k) { k.h += 1; }},
        {"another rasteriser", [](PictureKey& k) { k.version += 1; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureKey other = key;
        c.change(other);
        EXPECT_FALSE(memory.load(other, nullptr)) << "memory";
    }
    // From the folder: another version finds the same file name, so it is the stale
    // case below; the rest name no file at all.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::strcmp(c.what, "another rasteriser") == 0) continue;
        PictureKey other = key;
        c.change(other);
        PictureStore later(dir.string());
        EXPECT_FALSE(later.load(other, nullptr)) << "folder";
    }
    // The original key is still served.
    PictureStore later(dir.string());
    SDL_Surface* out = later.load(key, nullptr);
    EXPECT_TRUE(samePixels(in, out));
    SDL_FreeSurface(out);
    SDL_FreeSurface(in);
}

TEST_F(PictureStoreTest, DamagedEntryIsDroppedAndMadeAgain) {
    SDL_Surface* in = pattern(120, 90, 3, false);
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    } damages[] = {
        {"empty", [](std::string& b) { b.clear(); }},
        {"cut in the header", [](std::string& b) { b.resize(20); }},
        {"cut in the pixels", [](std::string& b) { b.resize(b.size() - 9); }},
        {"a bit flipped in the pixels", [](std::string& b) { b[b.size() / 2 + 24] ^= 0x10; }},
        {"its checksum changed", [](std::string& b) { b[b.size() - 1] ^= 0x01; }},
        {"another magic", [](std::string& b) { b[0] = 'X'; }},
        {"a huge surface in the header", [](std::string& b) { std::memset(&b[20], 0xff, 8); }},
        {"garbage after the header", [](std::string& b) { std::fill(b.begin() + 48, b.end(), '\x5a'); }},
    };
    for (auto& d : damages) {
        SCOPED_TRACE(d.what);
        fs::remove_all(dir);
        PictureStore(dir.string()).save(key, in, false);
        ASSERT_EQ(files().size(), 1u);
        fs::path file = files()[0];
        std::string bytes;
        {
            std::ifstream f(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        d.apply(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

        PictureStore later(dir.string());
        EXPECT_FALSE(later.load(key, nullptr));
        EXPECT_EQ(later.dropped(), 1);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(later.has(key));
        // Made again, it is served again.
        later.save(key, in, false);
        SDL_Surface* out = PictureStore(dir.string()).load(key, nullptr);
        EXPECT_TRUE(samePixels(in, out));
        SDL_FreeSurface(out);
    }
    SDL_FreeSurface(in);
}

TEST_F(PictureStoreTest, StaleRasteriserVersionIsDropped) {
    SDL_Surface* in = pattern(120, 90, 4, true);
    PictureStore(dir.string()).save(key, in, true);
    PictureKey newer = key;
    newer.version += 1;
    PictureStore later(dir.string());
    EXPECT_TRUE(later.has(newer));  // same file name: only its header tells
    EXPECT_FALSE(later.load(newer, nullptr));
    EXPECT_EQ(later.dropped(), 1);
    EXPECT_TRUE(files().empty());
    SDL_FreeSurface(in);
}

TEST_F(PictureStoreTest, FolderDeletedWhileRunning) {
    SDL_Surface* a = pattern(120, 90, 1, true);
    SDL_Surface* b = pattern(120, 90, 2, true);
    PictureStore store(dir.string());
    store.save(key, a, true);
    fs::remove_all(dir);
    // What is in memory is still served; the folder has nothing.
    SDL_Surface* out = store.load(key, nullptr);
    EXPECT_TRUE(samePixels(a, out));
    SDL_FreeSurface(out);
    EXPECT_FALSE(PictureStore(dir.string()).load(key, nullptr));
    // The next write makes the folder again.
    PictureKey other = key;
    other.hash += 1;
    store.save(other, b, true);
    out = PictureStore(dir.string()).load(other, nullptr);
    EXPECT_TRUE(samePixels(b, out));
    SDL_FreeSurface(out);
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
}

TEST_F(PictureStoreTest, ConcurrentFillAndRead) {
    // Writers fill keys while readers load them, in memory and through a second store
    // reading the same folder: every hit is its own key's picture.
    constexpr int kKeys = 24;
    std::vector<SDL_Surface*> pics;
    for (int i = 0; i < kKeys; ++i) pics.push_back(pattern(64, 48, unsigned(i * 37), i % 2));
    auto keyOf = [&](int i) { return PictureKey{0x9000u + unsigned(i), 64, 48, 7}; };
    PictureStore store(dir.string(), 64 * 1024);  // a small cap: evictions while reading
    PictureStore reader(dir.string());
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int i = t; i < kKeys; i += 3) store.save(keyOf(i), pics[i], i % 2);
        });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round)
                for (int i = 0; i < kKeys; ++i) {
                    PictureStore& s = (round + t) % 2 ? store : reader;
                    bool op = false;
                    if (SDL_Surface* out = s.load(keyOf(i), &op)) {
                        ++hits;
                        if (!samePixels(out, pics[i]) || op != bool(i % 2)) ++wrong;
                        SDL_FreeSurface(out);
                    }
                }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(hits.load(), 0);
    // Once filled, everything is there.
    PictureStore later(dir.string());
    for (int i = 0; i < kKeys; ++i) {
        SDL_Surface* out = later.load(keyOf(i), nullptr);
        EXPECT_TRUE(samePixels(out, pics[i])) << i;
        SDL_FreeSurface(out);
    }
    EXPECT_EQ(later.dropped(), 0);
    for (auto* p : pics) SDL_FreeSurface(p);
}

// Through the raster pool: a later pool on the same folder decodes instead of
// rasterising, and gets the same pixels; a damaged entry is rasterised again.
TEST_F(PictureStoreTest, RasterPoolReadsWhatAnEarlierOneStored) {
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200" viewBox="0 0 300 200">)"
        R"(<rect width="300" height="200" fill="#e0c090"/><circle cx="150" cy="100" r="80" fill="#3b2f2f"/>)"
        R"(<path d="M10 190 L290 10" stroke="#2080c0" stroke-width="9" stroke-dasharray="20 10"/></svg>)";
    auto bytes = std::make_shared<std::vector<unsigned char>>(svg.begin(), svg.end());
    std::uint64_t hash = plat::pictureHash(bytes->data(), bytes->size());
    // Whole pictures: the test is about where they come from, not how they are cut.
    auto make = [&](plat::RasterPool& pool) {
        pool.setBanding(false);
        std::string why;
        bool opaque = false;
        SDL_Surface* s = pool.take(pool.submit(bytes, 300, 200, hash), &why, &opaque);
        EXPECT_TRUE(s) << why;
        EXPECT_TRUE(opaque);
        return s;
    };
    plat::RasterPool first(2);
    first.setStore(std::make_shared<PictureStore>(dir.string()));
    SDL_Surface* made = make(first);
    EXPECT_EQ(first.store()->hits(), 0);

    plat::RasterPool later(2);
    later.setStore(std::make_shared<PictureStore>(dir.string()));
    SDL_Surface* decoded = make(later);
    EXPECT_EQ(later.store()->hits(), 1);
    EXPECT_TRUE(samePixels(made, decoded));

    ASSERT_EQ(files().size(), 1u);
    std::ofstream(files()[0], std::ios::binary | std::ios::trunc) << "not a picture";
    plat::RasterPool third(2);
    third.setStore(std::make_shared<PictureStore>(dir.string()));
    SDL_Surface* again = make(third);
    EXPECT_EQ(third.store()->hits(), 0);
    EXPECT_EQ(third.store()->dropped(), 1);
    EXPECT_TRUE(samePixels(made, again));
    for (auto* s : {made, decoded, again}) SDL_FreeSurface(s);
}

// A fill writes the picture to the folder alone, banded or whole, once for each key,
// and a later pool decodes exactly what a draw would have made.
TEST_F(PictureStoreTest, FillWritesTheFolderOnlyAndALaterPoolDecodesIt) {
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="400" viewBox="0 0 600 400">)"
        R"(<rect width="600" height="400" fill="#e0c090"/><circle cx="300" cy="200" r="150" fill="#3b2f2f"/></svg>)";
    auto bytes = std::make_shared<std::vector<unsigned char>>(svg.begin(), svg.end());
    std::uint64_t hash = plat::pictureHash(bytes->data(), bytes->size());
    for (bool banding : {false, true}) {
        SCOPED_TRACE(banding ? "banded" : "whole");
        fs::remove_all(dir);
        auto store = std::make_shared<PictureStore>(dir.string());
        {
            plat::RasterPool pool(3);
            pool.setBanding(banding);
            pool.setStore(store);
            pool.fill(bytes, 600, 400, hash);
            pool.fill(bytes, 600, 400, hash);  // asked again: not made twice
            for (int i = 0; i < 500 && files().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(files().size(), 1u);
        EXPECT_EQ(store->memoryBytes(), 0u) << "a fill held in memory";
        EXPECT_EQ(store->lookups(), 0) << "a fill counted as a lookup";

        plat::RasterPool plain(3);
        plain.setBanding(banding);
        std::string why;
        SDL_Surface* drawn = plain.take(plain.submit(bytes, 600, 400), &why, nullptr);
        plat::RasterPool later(0);
        later.setStore(std::make_shared<PictureStore>(dir.string()));
        SDL_Surface* decoded = later.take(later.submit(bytes, 600, 400, hash), &why, nullptr);
        EXPECT_EQ(later.store()->hits(), 1);
        EXPECT_TRUE(samePixels(drawn, decoded));
        SDL_FreeSurface(drawn);
        SDL_FreeSurface(decoded);
    }
}

}  // namespace

// The accessors both stores share, held to one contract: reads see pending writes,
// a key of the other type reads as the default, and an erase clears what came before
// it but not what is set after it.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "engine/store.h"
#include "platform/web/web_store.h"
#include "store_test_util.h"

namespace {

// Keeps the web store's blobs in a map, so the test needs no browser. Neither get nor set touches
// the error argument, and set has no failing path.
struct MemoryBlobs : plat::BlobStorage {
    std::map<std::string, std::string> entries;
    std::optional<std::string> get(const std::string& key, std::string*) override {
        auto it = entries.find(key);
        return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool set(const std::string& key, const std::string& value, std::string*) override {
        entries[key] = value;
        return true;
    }
    void remove(const std::string& key) override { entries.erase(key); }
};

// The contract below is about inherited accessors, so the build stops if either store leaves the
// common base.
static_assert(std::is_base_of_v<eng::MemoryStore, eng::PrefStore>);
static_assert(std::is_base_of_v<eng::MemoryStore, plat::WebStore>);

// Members are destroyed in reverse order: the store goes first, while the blobs and the folder it
// was opened on still exist.
struct Opened {
    storetest::ScratchDir dir;
    MemoryBlobs blobs;
    std::unique_ptr<eng::Store> store;
};

using Open = void (*)(Opened&);
// The openers fill an Opened in place, because the store is built on that object's own folder or
// blobs.
const std::pair<const char*, Open> kStores[] = {
    {"Pref", [](Opened& o) { o.store = std::make_unique<eng::PrefStore>((o.dir.path / "save.db").string()); }},
    {"Web", [](Opened& o) { o.store = std::make_unique<plat::WebStore>(o.blobs, "save"); }},
};

class SharedAccessors : public ::testing::TestWithParam<std::pair<const char*, Open>> {};

TEST_P(SharedAccessors, ReadPendingWritesByTypeAndEraseOnlyWhatCameBefore) {
    Opened o;
    GetParam().second(o);
    eng::Store& s = *o.store;
    s.setInt("n", 7);
    s.setString("t", "seven");
    s.setInt("gone", 1);
    // The "t" row is the mixed case: getInt falls back to -1, getString gives "seven", and hasKey
    // is still true because the key exists.
    const struct {
        const char* key;
        int intDef;
        const char* stringDef;
        int wantInt;
        const char* wantString;
        bool has;
    } reads[] = {
        {"n", -1, "d", 7, "d", true},
        {"t", -1, "d", -1, "seven", true},
        {"absent", -1, "d", -1, "d", false},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(s.getInt(r.key, r.intDef), r.wantInt) << r.key;
        EXPECT_EQ(s.getString(r.key, r.stringDef), r.wantString) << r.key;
        EXPECT_EQ(s.hasKey(r.key), r.has) << r.key;
    }
    // Replacing 7 with text must drop the integer too, or getInt would still return 7.
    s.setString("n", "now text");
    EXPECT_EQ(s.getInt("n", -1), -1);
    // Nothing has been flushed yet, so the erase has to clear pending sets: n, t and gone vanish,
    // and "after" survives.
    s.eraseAll();
    s.setInt("after", 2);
    EXPECT_EQ(s.snapshot(), (std::map<std::string, eng::StoreValue>{{"after", 2}}));
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(s.readDurable(), s.snapshot());
}

INSTANTIATE_TEST_SUITE_P(Store, SharedAccessors, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace

// The browser's preference store, over an in-memory stand-in for localStorage.
#include "platform/web/web_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "engine/log.h"

using eng::StoreValue;
using plat::WebStore;
using Values = std::map<std::string, StoreValue>;

namespace {

const std::string kKey = "garden-escape/save";

// localStorage as a map, with the failures a browser can have.
struct MapStorage : plat::BlobStorage {
    std::map<std::string, std::string> items;
    int sets = 0;             // successful set() calls
    bool full = false;        // set() fails like a quota error
    bool unreadable = false;  // get() fails like storage switched off

    std::optional<std::string> get(const std::string& key, std::string* error) override {
        if (unreadable) {
            *error = "SecurityError: access denied";
            return std::nullopt;
        }
        auto it = items.find(key);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    bool set(const std::string& key, const std::string& value, std::string* error) override {
        if (full) {
            *error = "QuotaExceededError";
            return false;
        }
        items[key] = value;
        ++sets;
        return true;
    }
    void remove(const std::string& key) override { items.erase(key); }

    std::vector<std::string> asideKeys() const {
        std::vector<std::string> out;
        for (auto& [k, v] : items)
            if (k.rfind(kKey + ".bad-", 0) == 0) out.push_back(k);
        return out;
    }
};

struct Errors {
    std::vector<std::string> lines;
    int id = eng::log().addSink([this](eng::LogLevel l, const std::string& s) {
        if (l == eng::LogLevel::Error) lines.push_back(s);
    });
    ~Errors() { eng::log().removeSink(id); }
};

}  // namespace

TEST(WebStore, WritesAreHeldUntilOneFlushAndSurviveAReload) {
    MapStorage storage;
    {
        WebStore s(storage, kKey);
        s.setInt("positions0", 3);
        s.setString("status3", "got");
        EXPECT_EQ(s.getInt("positions0", -1), 3);
        EXPECT_EQ(s.getString("positions0", "def"), "def");  // another type: the default
        EXPECT_EQ(s.getInt("status3", 7), 7);
        EXPECT_EQ(s.readDurable(), Values{});
        EXPECT_EQ(storage.sets, 0);
        ASSERT_TRUE(s.flush());
        EXPECT_EQ(storage.sets, 1);  // everything in one write
        EXPECT_TRUE(s.flush());      // nothing pending: no write
        EXPECT_EQ(storage.sets, 1);
        EXPECT_EQ(s.readDurable(), s.snapshot());
        EXPECT_EQ(s.flushCount(), 1);
    }
    WebStore again(storage, kKey);
    EXPECT_EQ(again.snapshot(), (Values{{"positions0", 3}, {"status3", "got"}}));
    again.eraseAll();
    EXPECT_FALSE(again.hasKey("positions0"));
    EXPECT_EQ(again.readDurable().size(), 2u);  // the erase is pending
    ASSERT_TRUE(again.flush());
    EXPECT_EQ(again.readDurable(), Values{});
    EXPECT_EQ(WebStore(storage, kKey).snapshot(), Values{});
}

TEST(WebStore, EncodesEveryValueItCanHold) {
    Values values{{"min", INT_MIN}, {"max", INT_MAX}, {"zero", 0}, {"empty", ""},
                  {"ja", "保存データ"}, {"quote\"key", "a\\b\n\"c\""}};
    std::string why;
    auto back = WebStore::decode(WebStore::encode(values), &why, nullptr);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, values);
}

TEST(WebStore, AnUnusableTextIsSetAsideAndTheStoreStartsEmpty) {
    const std::string good = R"({"format":"garden-escape-prefs","version":1,"values":)";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"truncated", good + R"({"a":1)", "not JSON"},
        {"not json", "\x01\x02garbage", "not JSON"},
        {"an array", "[1,2,3]", "not a preference store"},
        {"another page's entry", R"({"theme":"dark"})", "not a preference store"},
        {"another version", R"({"format":"garden-escape-prefs","version":2,"values":{}})", "unsupported store version 2"},
        {"values not an object", good + "[1]}", "no values"},
        {"a real number", good + R"({"a":1.5}})", "key \"a\" holds a value of type number"},
        {"a boolean", good + R"({"a":true}})", "holds a value of type boolean"},
        {"null", good + R"({"a":null}})", "holds a value of type null"},
        {"an object", good + R"({"a":{}}})", "holds a value of type object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapStorage storage;
        storage.items[kKey] = c.text;
        Errors errors;
        WebStore s(storage, kKey);
        EXPECT_EQ(s.snapshot(), Values{});
        ASSERT_EQ(errors.lines.size(), 1u);
        EXPECT_NE(errors.lines[0].find(c.reason), std::string::npos) << errors.lines[0];
        auto aside = storage.asideKeys();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(storage.items[aside[0]], c.text);  // kept byte for byte
        EXPECT_EQ(storage.items.count(kKey), 0u);
        s.setInt("a", 2);
        ASSERT_TRUE(s.flush());
        EXPECT_EQ(WebStore(storage, kKey).snapshot(), (Values{{"a", 2}}));
    }
}

TEST(WebStore, SetAsideNamesDoNotOverwriteEachOther) {
    MapStorage storage;
    for (int i = 0; i < 3; ++i) {
        storage.items[kKey] = "broken " + std::to_string(i);
        WebStore s(storage, kKey);
    }
    auto aside = storage.asideKeys();
    ASSERT_EQ(aside.size(), 3u);
    std::set<std::string> texts;
    for (auto& k : aside) texts.insert(storage.items[k]);
    EXPECT_EQ(texts, (std::set<std::string>{"broken 0", "broken 1", "broken 2"}));
}

TEST(WebStore, IntsOutsideIntRangeAreLeftOutAndTheRestIsKept) {
    MapStorage storage;
    storage.items[kKey] =
        R"({"format":"garden-escape-prefs","version":1,"values":{"big":2147483648,"small":-2147483649,"huge":18446744073709551615,"ok":5,"s":"x"}})";
    Errors errors;
    WebStore s(storage, kKey);
    EXPECT_EQ(s.snapshot(), (Values{{"ok", 5}, {"s", "x"}}));
    EXPECT_EQ(errors.lines.size(), 3u);
    EXPECT_TRUE(storage.asideKeys().empty());
}

TEST(WebStore, AFailedWriteKeepsTheChangesAndTheLastSave) {
    MapStorage storage;
    WebStore s(storage, kKey);
    s.setInt("a", 1);
    ASSERT_TRUE(s.flush());
    const std::string saved = storage.items[kKey];
    storage.full = true;
    s.setInt("b", 2);
    Errors errors;
    EXPECT_FALSE(s.flush());
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find("QuotaExceededError"), std::string::npos);
    EXPECT_EQ(storage.items[kKey], saved);
    EXPECT_EQ(s.readDurable(), (Values{{"a", 1}}));
    EXPECT_EQ(s.getInt("b", 0), 2);
    storage.full = false;
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(s.readDurable(), (Values{{"a", 1}, {"b", 2}}));
}

TEST(WebStore, ATextThatCannotBeSetAsideOrReadIsNeverOverwritten) {
    const struct {
        const char* name;
        bool full, unreadable;
    } cases[] = {{"storage full", true, false}, {"storage switched off", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapStorage storage;
        storage.items[kKey] = "not ours";
        storage.full = c.full;
        storage.unreadable = c.unreadable;
        Errors errors;
        WebStore s(storage, kKey);
        ASSERT_FALSE(errors.lines.empty());
        EXPECT_NE(errors.lines[0].find("running in memory only"), std::string::npos) << errors.lines[0];
        storage.full = storage.unreadable = false;
        s.setInt("a", 1);
        EXPECT_EQ(s.getInt("a", 0), 1);
        EXPECT_FALSE(s.flush());
        EXPECT_EQ(storage.items[kKey], "not ours");
        EXPECT_EQ(storage.items.size(), 1u);
        EXPECT_EQ(s.readDurable(), Values{});
    }
}

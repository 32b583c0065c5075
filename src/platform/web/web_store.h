// WebStore: the preference store over a browser's key-value storage (localStorage).
//
// Everything the store holds is one JSON text under one storage key, written with one
// setItem per flush. A page closed in the middle of a save therefore leaves the last
// complete text: setItem replaces an entry whole or not at all. Reads see pending
// writes; a failed write (storage full, storage switched off) is logged and keeps the
// changes for the next flush, as the native store does.
//
// A text that is not ours (not JSON, another format or version, values that are
// neither int nor string) is logged, copied aside under "<key>.bad-<time>" and removed,
// and the store starts empty. When it cannot be set aside it is left alone and the
// store runs in memory only, so the session never overwrites it. Storage that cannot
// be read at all is treated the same way.
//
// The storage is behind BlobStorage, so the logic runs in native tests too.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/store.h"

namespace plat {

class BlobStorage {
public:
    virtual ~BlobStorage() = default;
    // The text under key; nullopt when there is none. Sets *error (and returns
    // nullopt) when the storage cannot be read.
    virtual std::optional<std::string> get(const std::string& key, std::string* error) = 0;
    // Replaces the text under key in one step. False with a reason on failure.
    virtual bool set(const std::string& key, const std::string& value, std::string* error) = 0;
    virtual void remove(const std::string& key) = 0;
};

class WebStore final : public eng::MemoryStore {
public:
    // `storage` must outlive the store. `key` names the entry (and is path()).
    WebStore(BlobStorage& storage, std::string key);

    bool flush() override;
    std::map<std::string, eng::StoreValue> readDurable() const override;
    const std::string& path() const override { return key_; }
    int flushCount() const override { return flushCount_; }

    // The text a flush writes for these values, and the values a text holds (nullopt
    // with *why when it is not a store text). Out-of-range ints are left out and
    // listed in *skipped.
    static std::string encode(const std::map<std::string, eng::StoreValue>& values);
    static std::optional<std::map<std::string, eng::StoreValue>> decode(const std::string& text, std::string* why,
                                                                         std::vector<std::string>* skipped);

private:
    void changed(const std::string&, const eng::StoreValue&) override { changed_ = true; }
    void erased() override { changed_ = true; }
    bool commit();
    void open();
    bool setAside(const std::string& text, const std::string& why);

    BlobStorage& storage_;
    std::string key_;
    bool changed_ = false;     // values_ differ from what storage holds
    bool memoryOnly_ = false;  // storage holds a text this store must not overwrite
    int flushCount_ = 0;
};

}  // namespace plat

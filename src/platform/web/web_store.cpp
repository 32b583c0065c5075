/*
 * Keeps a map of int and string preferences as one JSON text under one storage key. Construction
 * decodes that text into values_, or, when it cannot be used, tries to move it to another key and
 * starts empty. After that, flush encodes the whole map and writes it back, while readDurable
 * decodes what storage holds now and leaves values_ alone. changed_ skips a write when nothing
 * differs, and memoryOnly_, set while opening, makes every later write fail so the text under the
 * key stays intact.
 */
#include "platform/web/web_store.h"

#include <climits>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/log.h"

namespace plat {

namespace {

using nlohmann::json;

// Marks the text as ours, so another page's entry under the same key is recognised.
constexpr const char* kFormat = "garden-escape-prefs";
// decode accepts this number and no other, so raising it makes open() set existing texts aside
// unless decode also learns the older form.
constexpr int kVersion = 1;

std::string stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

}  // namespace

// open() may already write: a bad text is copied and removed during construction.
WebStore::WebStore(BlobStorage& storage, std::string key) : storage_(storage), key_(std::move(key)) { open(); }

std::string WebStore::encode(const std::map<std::string, eng::StoreValue>& values) {
    // Starts as an object so that an empty map is written as {}; a null here would be refused by
    // decode as "no values".
    json v = json::object();
    for (const auto& [k, value] : values) {
        if (const int* i = std::get_if<int>(&value)) v[k] = *i;
        else v[k] = std::get<std::string>(value);
    }
    json doc = {{"format", kFormat}, {"version", kVersion}, {"values", std::move(v)}};
    // Storage holds text: bytes that are not UTF-8 are written as U+FFFD.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::map<std::string, eng::StoreValue>> WebStore::decode(const std::string& text, std::string* why,
                                                                     std::vector<std::string>* skipped) {
    auto fail = [&](std::string reason) -> std::optional<std::map<std::string, eng::StoreValue>> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not JSON");
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != kFormat)
        return fail("not a preference store");
    if (!doc.contains("version") || doc["version"] != kVersion)
        return fail("unsupported store version " + (doc.contains("version") ? doc["version"].dump() : "(none)"));
    if (!doc.contains("values") || !doc["values"].is_object()) return fail("no values");
    std::map<std::string, eng::StoreValue> out;
    for (auto& [k, v] : doc["values"].items()) {
        if (v.is_string()) {
            out[k] = v.get<std::string>();
        } else if (v.is_number_integer()) {
            // An integer outside int range cannot be one of ours: left out, as if absent.
            bool fits = v.is_number_unsigned() ? v.get<unsigned long long>() <= (unsigned long long)INT_MAX
                                               : v.get<long long>() >= INT_MIN && v.get<long long>() <= INT_MAX;
            // 2147483647 is kept and 2147483648 is skipped. The unsigned branch matters because
            // the parser stores non-negative integers as unsigned.
            if (fits) out[k] = v.get<int>();
            else if (skipped) skipped->push_back(k + " = " + v.dump());
        } else {
            // One value of another type, such as 2.5, true or null, rejects the whole text, while
            // an integer out of range costs only its own key.
            return fail("key \"" + k + "\" holds a value of type " + v.type_name());
        }
    }
    return out;
}

void WebStore::open() {
    std::string error;
    std::optional<std::string> text = storage_.get(key_, &error);
    // Checked before the text, since get() returns nullopt both for a failed read and for an
    // absent entry.
    if (!error.empty()) {
        // It may hold the player's save: nothing is written over it this session.
        eng::log().error("store " + key_ + ": cannot read it now (" + error + "); left as it is, running in memory only");
        memoryOnly_ = true;
        return;
    }
    if (!text) return;  // a first launch
    std::string why;
    std::vector<std::string> skipped;
    auto values = decode(*text, &why, &skipped);
    if (!values) {
        if (!setAside(*text, why)) memoryOnly_ = true;
        return;
    }
    for (const auto& s : skipped) eng::log().error("store " + key_ + ": key " + s + " is outside int range; ignored");
    // Assigned directly, so changed_ stays false and a flush right after opening writes nothing.
    values_ = std::move(*values);
}

bool WebStore::setAside(const std::string& text, const std::string& why) {
    std::string base = key_ + ".bad-" + stamp(), aside = base;
    std::string error;
    // Tries base, base-1, base-2 and so on until a name is free; a read error also ends the loop
    // and then fails the move.
    for (int n = 1; storage_.get(aside, &error) && error.empty(); ++n) aside = base + "-" + std::to_string(n);
    // The copy must land before the original is removed, or a full storage would lose the text.
    if (error.empty() && storage_.set(aside, text, &error)) {
        storage_.remove(key_);
        eng::log().error("store " + key_ + ": unusable (" + why + "); moved aside to " + aside + ", starting an empty store");
        return true;
    }
    eng::log().error("store " + key_ + ": unusable (" + why + "); cannot move it aside to " + aside + ": " + error +
                "; running in memory only");
    return false;
}

bool WebStore::flush() {
    bool ok = commit();
    if (ok) landed();
    else failed();
    return ok;
}

bool WebStore::commit() {
    // Comes before the memoryOnly_ test, so a memory-only store without changes still flushes
    // successfully.
    if (!changed_) return true;
    if (memoryOnly_) {
        eng::log().error("store " + key_ + ": changes not saved: the store runs in memory only");
        return false;
    }
    std::string error;
    if (!storage_.set(key_, encode(values_), &error)) {
        eng::log().error("store " + key_ + ": flush failed, changes kept for the next flush: " + error);
        return false;
    }
    // Reached only after a successful write, so a failed one is retried by the next flush and is
    // not counted.
    changed_ = false;
    ++flushCount_;
    return true;
}

std::map<std::string, eng::StoreValue> WebStore::readDurable() const {
    if (memoryOnly_) return {};  // nothing of this store reached storage
    std::string error, why;
    std::optional<std::string> text = storage_.get(key_, &error);
    if (!error.empty()) {
        eng::log().error("store " + key_ + ": cannot read back: " + error);
        return {};
    }
    if (!text) return {};
    auto values = decode(*text, &why, nullptr);
    if (!values) {
        eng::log().error("store " + key_ + ": cannot read back: " + why);
        return {};
    }
    return *values;
}

}  // namespace plat

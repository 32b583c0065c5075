/*
 * Collects test device ids into a Request and checks ad unit ids purely by the shape of the
 * string. Neither job keeps state between calls beyond the builder's own list.
 */
#include "ads/request.h"

#include <algorithm>

namespace ads {

RequestBuilder& RequestBuilder::addTestDevice(std::string id) {
    if (id.empty()) return *this;
    if (std::find(devices_.begin(), devices_.end(), id) == devices_.end()) devices_.push_back(std::move(id));
    return *this;
}

Request RequestBuilder::build() const { return Request{devices_}; }

namespace {

constexpr const char* kPrefix = "sim-app-pub-";
constexpr size_t kPublisherDigits = 16;
constexpr size_t kUnitDigits = 10;

bool allDigits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    return std::all_of(s.begin() + from, s.begin() + from + count, [](char c) { return c >= '0' && c <= '9'; });
}

// Bad ids end up in log lines: keep them short and on one line.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // Counts bytes: an id of exactly 60 stays whole, while one of 61 gives its first 60 plus
        // the dots.
        if (out.size() >= 60) return out + "...";
        out += (c < 0x20 || c == 0x7f) ? '?' : char(c);
    }
    return out;
}

}  // namespace

bool isValidUnitId(const std::string& id, std::string* why) {
    const std::string prefix = kPrefix;
    // The prefix has 12 characters, so the slash belongs at index 28 and a valid id is 39 long.
    // The length test must come first, because id[slash] relies on it.
    size_t slash = prefix.size() + kPublisherDigits;
    bool ok = id.size() == slash + 1 + kUnitDigits && id.compare(0, prefix.size(), prefix) == 0 &&
              allDigits(id, prefix.size(), kPublisherDigits) && id[slash] == '/' &&
              allDigits(id, slash + 1, kUnitDigits);
    if (!ok && why)
        *why = "malformed unit id \"" + printable(id) + "\" (expected sim-app-pub-<16 digits>/<10 digits>)";
    return ok;
}

}  // namespace ads

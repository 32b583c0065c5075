/*
 * Keeps the table of component classes by name and turns template JSON into typed field values.
 * Registration fills the table through add; later lookups go from class name to ClassInfo and from
 * there to a field or handler. A field's assign function reaches the converters below through
 * detail::convert, and a converter that fails sets *err and leaves its output untouched.
 */
#include "engine/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace eng {

using nlohmann::json;

const FieldInfo* ClassInfo::field(const std::string& n) const {
    // The pointer returned leads into the vector, so registering another field may invalidate it.
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const HandlerInfo* ClassInfo::handler(const std::string& n) const {
    for (auto& h : handlers)
        if (h.name == n) return &h;
    return nullptr;
}

Registry& Registry::get() {
    // Built on first use, so classes that register during static initialisation find it ready
    // whatever order their files run in.
    static Registry r;
    return r;
}

void registryAbort(const std::string& message) {
    std::fprintf(stderr, "class registry: %s\n", message.c_str());
    std::abort();
}

ClassInfo& Registry::add(const std::string& name) {
    if (classes_.count(name)) registryAbort("class registered twice: " + name);
    auto& slot = classes_[name];
    // Each ClassInfo has its own heap allocation, so the returned reference stays valid as more
    // classes are added.
    slot = std::make_unique<ClassInfo>();
    slot->name = name;
    return *slot;
}

const ClassInfo* Registry::find(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second.get();
}

namespace detail {

bool toObject(const json& j, FieldContext& ctx, ObjRef* out, std::string* err) {
    // Null clears the reference and succeeds; for a component reference, convert then still fails,
    // as an empty reference has no component.
    if (j.is_null()) { *out = ObjRef(); return true; }
    if (!j.is_string()) { *err = "expected an object path"; return false; }
    Object* o = ctx.resolve ? ctx.resolve(j.get<std::string>()) : nullptr;
    if (!o) { *err = "no object at path \"" + j.get<std::string>() + "\""; return false; }
    *out = ObjRef(o);
    return true;
}

bool toString(const json& j, std::string* out, std::string* err) {
    if (!j.is_string()) { *err = "expected a string"; return false; }
    *out = j.get<std::string>();
    return true;
}

bool toInt(const json& j, int* out, std::string* err) {
    // A value written 1.0 is a float to the JSON library and is refused.
    if (!j.is_number_integer()) { *err = "expected an integer"; return false; }
    auto v = j.get<long long>();
    // Checked while still wide, so 2147483648 is refused instead of being narrowed.
    if (v < INT32_MIN || v > INT32_MAX) { *err = "integer out of range"; return false; }
    *out = static_cast<int>(v);
    return true;
}

bool toFloat(const json& j, float* out, std::string* err) {
    if (!j.is_number()) { *err = "expected a number"; return false; }
    *out = j.get<float>();
    return true;
}

bool toBool(const json& j, bool* out, std::string* err) {
    if (!j.is_boolean()) { *err = "expected true or false"; return false; }
    *out = j.get<bool>();
    return true;
}

bool toPicture(const json& j, Picture* out, std::string* err) {
    if (!j.is_string()) { *err = "expected a picture path"; return false; }
    out->path = j.get<std::string>();
    return true;
}

bool toColor(const json& j, Color* out, std::string* err) {
    if (j.is_string()) {
        // "#rrggbb" or "#rrggbbaa"
        std::string s = j.get<std::string>();
        // Hex digits only: strtoul alone would also take a sign, spaces or "0x".
        bool hex = (s.size() == 7 || s.size() == 9) && s[0] == '#' &&
                   std::all_of(s.begin() + 1, s.end(), [](unsigned char ch) { return std::isxdigit(ch); });
        if (hex) {
            char* end = nullptr;
            unsigned long v = std::strtoul(s.c_str() + 1, &end, 16);
            if (end && *end == '\0') {
                // Six digits get an opaque alpha, so both forms share one layout: "#ff8000"
                // becomes 0xff8000ff, giving r 1, g 128/255, b 0, a 1.
                if (s.size() == 7) v = (v << 8) | 0xff;
                out->r = ((v >> 24) & 0xff) / 255.f;
                out->g = ((v >> 16) & 0xff) / 255.f;
                out->b = ((v >> 8) & 0xff) / 255.f;
                out->a = (v & 0xff) / 255.f;
                return true;
            }
        }
        *err = "expected a colour \"#rrggbb\" or \"#rrggbbaa\"";
        return false;
    }
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) { *err = "expected a colour [r, g, b, a]"; return false; }
    // Three parts leave alpha at 1. Parts are taken as they stand, not divided by 255.
    float v[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) { *err = "colour parts must be numbers"; return false; }
        v[i] = j[i].get<float>();
    }
    *out = Color{v[0], v[1], v[2], v[3]};
    return true;
}

bool toRawJson(const json& j, RawJson* out, std::string* err) {
    // A copy of its own lets the field outlive the parsed document.
    out->value = std::make_shared<const json>(j);
    return true;
}

// These three let the templates in registry.h walk arrays while that header only forward-declares
// the JSON type.
bool isArray(const json& j) { return j.is_array(); }
size_t arraySize(const json& j) { return j.size(); }
const json& arrayAt(const json& j, size_t i) { return j[i]; }

}  // namespace detail
}  // namespace eng

// Class registry: component classes, their fields and handlers, by name.
//
// Each class registers once, next to its definition:
//
//   ENG_REGISTER(Scene2Manager, c) {
//       c.field("up_banch", &Scene2Manager::up_banch);
//       c.handler("Upbenchbutton", &Scene2Manager::Upbenchbutton);
//   }
//
// Templates then create components by class name, assign fields by name (object
// references are paths inside the template) and bind controls to handlers by name.
// Registering a name twice is a programming error and aborts at start-up.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/object.h"

namespace eng {

// A picture resource path ("icons/icon3.svg").
struct Picture {
    std::string path;
    bool empty() const { return path.empty(); }
};

// JSON held as-is by a field (animation clips).
struct RawJson {
    std::shared_ptr<const nlohmann::json> value;
};

// Resolves object paths of field assignments while a template is built.
struct FieldContext {
    Object* root = nullptr;     // template root (or nullptr for a scene: paths start at a root name)
    Object* self = nullptr;     // object carrying the component
    std::function<Object*(const std::string&)> resolve;  // path -> object, nullptr when missing
};

enum class ArgKind { None, Int, String, Object };

struct HandlerArg {
    ArgKind kind = ArgKind::None;
    int i = 0;
    std::string s;
    ObjRef obj;
};

struct FieldInfo {
    std::string name;
    std::string kind;       // "object", "component:Image", "string", "int", ... for messages
    bool reference = false; // object or component reference (must be assigned in templates)
    // Assigns from JSON; returns false with *error set on a bad value.
    std::function<bool(Component&, const nlohmann::json&, FieldContext&, std::string* error)> assign;
};

struct HandlerInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const HandlerArg&)> call;
};

struct ClassInfo {
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<HandlerInfo> handlers;
    std::function<bool(const Component&)> isInstance;

    const FieldInfo* field(const std::string& n) const;
    const HandlerInfo* handler(const std::string& n) const;
};

class Registry {
public:
    static Registry& get();
    ClassInfo& add(const std::string& name);
    const ClassInfo* find(const std::string& name) const;
    const std::map<std::string, std::unique_ptr<ClassInfo>>& classes() const { return classes_; }

private:
    std::map<std::string, std::unique_ptr<ClassInfo>> classes_;
};

// ---- field conversion -------------------------------------------------------------

namespace detail {
bool toObject(const nlohmann::json& j, FieldContext& ctx, ObjRef* out, std::string* err);
bool toString(const nlohmann::json& j, std::string* out, std::string* err);
bool toInt(const nlohmann::json& j, int* out, std::string* err);
bool toFloat(const nlohmann::json& j, float* out, std::string* err);
bool toBool(const nlohmann::json& j, bool* out, std::string* err);
bool toPicture(const nlohmann::json& j, Picture* out, std::string* err);
bool toColor(const nlohmann::json& j, Color* out, std::string* err);
bool toRawJson(const nlohmann::json& j, RawJson* out, std::string* err);
bool isArray(const nlohmann::json& j);
size_t arraySize(const nlohmann::json& j);
const nlohmann::json& arrayAt(const nlohmann::json& j, size_t i);

// Enums a field may hold, written by name in templates ("left", "music"): parsed
// once, when the field is assigned.
template <class E> struct EnumNames { static constexpr bool known = false; };
template <> struct EnumNames<TextAlign> {
    static constexpr bool known = true;
    static constexpr std::pair<const char*, TextAlign> names[] = {
        {"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}};
};
template <> struct EnumNames<AudioBus> {
    static constexpr bool known = true;
    static constexpr std::pair<const char*, AudioBus> names[] = {{"music", AudioBus::Music}, {"effects", AudioBus::Effects}};
};
template <class E>
bool toEnum(const nlohmann::json& j, E* out, std::string* err) {
    std::string s, all;
    if (!toString(j, &s, err)) return false;
    for (auto& [name, value] : EnumNames<E>::names) {
        if (s == name) { *out = value; return true; }
        all += std::string(all.empty() ? "" : ", ") + name;
    }
    *err = "expected one of " + all;
    return false;
}

template <class T> struct IsCompRef : std::false_type {};
template <class T> struct IsCompRef<CompRef<T>> : std::true_type { using type = T; };
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type { using type = T; };

template <class F>
bool convert(const nlohmann::json& j, FieldContext& ctx, F* out, std::string* err) {
    if constexpr (std::is_same_v<F, ObjRef>) return toObject(j, ctx, out, err);
    else if constexpr (IsCompRef<F>::value) {
        using T = typename IsCompRef<F>::type;
        ObjRef r;
        if (!toObject(j, ctx, &r, err)) return false;
        T* c = r ? r->template getComponent<T>() : nullptr;
        if (!c) { *err = "object has no component of the field's type"; return false; }
        *out = CompRef<T>(c);
        return true;
    } else if constexpr (std::is_same_v<F, std::string>) return toString(j, out, err);
    else if constexpr (std::is_same_v<F, int>) return toInt(j, out, err);
    else if constexpr (std::is_same_v<F, float>) return toFloat(j, out, err);
    else if constexpr (std::is_same_v<F, bool>) return toBool(j, out, err);
    else if constexpr (std::is_same_v<F, Picture>) return toPicture(j, out, err);
    else if constexpr (std::is_same_v<F, Color>) return toColor(j, out, err);
    else if constexpr (std::is_same_v<F, RawJson>) return toRawJson(j, out, err);
    else if constexpr (EnumNames<F>::known) return toEnum(j, out, err);
    else if constexpr (IsVector<F>::value) {
        if (!isArray(j)) { *err = "expected an array"; return false; }
        F v(arraySize(j));
        for (size_t i = 0; i < v.size(); ++i) {
            typename IsVector<F>::type e{};
            if (!convert(arrayAt(j, i), ctx, &e, err)) { *err = "entry " + std::to_string(i) + ": " + *err; return false; }
            v[i] = std::move(e);
        }
        *out = std::move(v);
        return true;
    } else {
        static_assert(sizeof(F) == 0, "unsupported field type");
    }
}

template <class F> constexpr bool isReference() {
    if constexpr (std::is_same_v<F, ObjRef> || IsCompRef<F>::value) return true;
    else if constexpr (IsVector<F>::value) return isReference<typename IsVector<F>::type>();
    else return false;
}
}  // namespace detail

template <class T>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo& info) : info_(info) {}

    template <class F>
    ClassBuilder& field(const std::string& name, F T::*member) {
        FieldInfo f;
        f.name = name;
        f.reference = detail::isReference<F>();
        f.kind = f.reference ? "reference" : "value";
        f.assign = [member](Component& c, const nlohmann::json& j, FieldContext& ctx, std::string* err) {
            return detail::convert(j, ctx, &(static_cast<T&>(c).*member), err);
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    ClassBuilder& handler(const std::string& name, void (T::*fn)()) {
        return add(name, ArgKind::None, [fn](Component& c, const HandlerArg&) { (static_cast<T&>(c).*fn)(); });
    }
    ClassBuilder& handler(const std::string& name, void (T::*fn)(int)) {
        return add(name, ArgKind::Int, [fn](Component& c, const HandlerArg& a) { (static_cast<T&>(c).*fn)(a.i); });
    }
    ClassBuilder& handler(const std::string& name, void (T::*fn)(const std::string&)) {
        return add(name, ArgKind::String,
                   [fn](Component& c, const HandlerArg& a) { (static_cast<T&>(c).*fn)(a.s); });
    }
    ClassBuilder& handler(const std::string& name, void (T::*fn)(Object*)) {
        return add(name, ArgKind::Object,
                   [fn](Component& c, const HandlerArg& a) { (static_cast<T&>(c).*fn)(a.obj.get()); });
    }

    // A handler of no argument that calls `fn` with a fixed one: a family of buttons
    // that differ only in what they pass. Any result of `fn` is dropped.
    template <class R, class A, class V>
    ClassBuilder& handler(const std::string& name, R (T::*fn)(A), V fixed) {
        return add(name, ArgKind::None,
                   [fn, fixed](Component& c, const HandlerArg&) { (static_cast<T&>(c).*fn)(fixed); });
    }

    // A handler made of data (a row of a table): the function gets the component.
    ClassBuilder& handler(const std::string& name, std::function<void(T&)> fn) {
        return add(name, ArgKind::None, [fn](Component& c, const HandlerArg&) { fn(static_cast<T&>(c)); });
    }

private:
    ClassBuilder& add(const std::string& name, ArgKind kind, std::function<void(Component&, const HandlerArg&)> call);
    ClassInfo& info_;
};

void registryAbort(const std::string& message);

template <class T>
ClassBuilder<T>& ClassBuilder<T>::add(const std::string& name, ArgKind kind,
                                      std::function<void(Component&, const HandlerArg&)> call) {
    if (info_.handler(name)) registryAbort("handler registered twice: " + info_.name + "." + name);
    info_.handlers.push_back(HandlerInfo{name, kind, std::move(call)});
    return *this;
}

// `make` builds each component; one C++ class may so serve several registered names
// that differ only in data.
template <class T>
bool registerClass(const std::string& name, void (*body)(ClassBuilder<T>&),
                   std::function<std::unique_ptr<T>()> make = nullptr) {
    static_assert(std::is_base_of_v<Component, T>);
    ClassInfo& info = Registry::get().add(name);
    if (make) info.create = [make] { return std::unique_ptr<Component>(make()); };
    else if constexpr (std::is_default_constructible_v<T>) info.create = [] { return std::unique_ptr<Component>(new T()); };
    info.isInstance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    ClassBuilder<T> b(info);
    body(b);
    return true;
}

}  // namespace eng

#define ENG_REGISTER(T, builder)                                                             \
    static void eng_register_body_##T(::eng::ClassBuilder<T>& builder);                      \
    [[maybe_unused]] static const bool eng_registered_##T =                                  \
        ::eng::registerClass<T>(#T, &eng_register_body_##T);                                 \
    static void eng_register_body_##T([[maybe_unused]] ::eng::ClassBuilder<T>& builder)

// Templates and scene files: loading, validation and instantiation.
//
// A node:
//   {"name", "tag", "active", "rect": [x, y, w, h], "scale": s | [sx, sy], "rotation",
//    "alpha", "layer", "picture", "color", "fill" (a solid colour), "text" | "text_key" + "text_args",
//    "text_size", "text_color", "align",
//    "tap", "down", "up", "blocks_taps", "children": [...],
//    "components": [{"class": "X", "fields": {...}}], "template": "path/of/another"}
// A scene file: {"name": "Title", "objects": [node, ...]}.
// Texts players read name a key of the text tables (assets/text/<lang>.json) instead
// of a literal: "text_key": "title.new_game", with "text_args": {"n": 3} filling the
// text's placeholders ({n}). A literal "text" is for symbols of the puzzles (digits,
// letters) that read the same in every language. A key missing from the launch's
// table, or a placeholder left without its argument, rejects the file when it loads.
// Object paths in fields are relative to the template root ("up_banch/Item2", "."),
// or in a scene file start with a root's name ("Item/icon0").
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"

namespace eng {

using nlohmann::json;

namespace {

const std::set<std::string> kNodeKeys = {
    "name", "tag", "active", "rect", "scale", "rotation", "alpha", "layer", "picture", "color",
    "text", "text_size", "text_color", "align", "tap", "down", "up", "blocks_taps", "children",
    "components", "template", "change", "fill", "note", "text_key", "text_args"};

// Hands out the document of a nested template ("template": "Parts/knob") while a file
// is checked; null with *err set when it cannot be loaded. Without one (the static
// check), paths into nested templates are taken on trust.
using IncludeFn = std::function<const json*(const std::string& resPath, std::string* err)>;

// The keys a node that places another template may carry: its own placement. Anything
// else would be dropped when it is built.
const std::set<std::string> kTemplateNodeKeys = {
    "template", "name", "tag", "active", "rect", "scale", "rotation", "alpha", "layer", "note"};

const std::set<std::string> kSceneKeys = {"name", "objects", "note"};

// Animation clips (the Animator's "clip" field).
const std::set<std::string> kClipKeys = {"length", "loop", "tracks", "events", "note"};
const std::set<std::string> kTrackKeys = {"path", "prop", "keys", "note"};
const std::set<std::string> kEventKeys = {"time", "call", "note"};
const std::set<std::string> kTrackProps = {"x", "y", "position", "scale", "rotation", "alpha", "picture", "active"};

std::string nameOf(const json& n) {
    return n.is_object() && n.contains("name") && n["name"].is_string() ? n["name"].get<std::string>() : "";
}

struct Validator {
    std::string file;
    const json* base = nullptr;
    bool sceneRoots = false;
    IncludeFn include;
    const TextTable* texts = nullptr;  // null: keys are checked for form only
    std::vector<std::string> errors;

    void fail(const std::string& msg) { errors.push_back(file + ": " + msg); }

    // The root of the template a node places, when it can be had.
    const json* placed(const json& n) {
        if (!include || !n.is_object() || !n.contains("template") || !n["template"].is_string()) return nullptr;
        std::string err;
        return include(n["template"].get<std::string>(), &err);
    }
    // The name the built object will have: its own, else that of the template it places.
    std::string builtName(const json& n) {
        if (n.is_object() && n.contains("name")) return nameOf(n);
        const json* inner = placed(n);
        return inner ? nameOf(*inner) : "";
    }

    // Finds a node by path as instantiation will: from `from`, or (scene files) from
    // the root named by the first part. Null when the path names nothing.
    const json* findNode(const json& from, const std::string& path, bool fromSceneRoots) {
        std::vector<std::string> parts;
        std::stringstream ss(path);
        std::string p;
        while (std::getline(ss, p, '/')) parts.push_back(p);
        if (parts.empty()) return nullptr;
        const json* cur = nullptr;
        size_t i = 0;
        if (fromSceneRoots) {
            if (from.is_array())
                for (auto& r : from)
                    if (builtName(r) == parts[0]) { cur = &r; break; }
            i = 1;
        } else {
            cur = &from;
        }
        for (; cur && i < parts.size(); ++i) {
            if (parts[i] == "." || parts[i].empty()) continue;
            const json* node = cur;
            if (cur->is_object() && cur->contains("template")) {
                node = placed(*cur);
                if (!node) return cur;  // nested template not at hand (reported on its own)
            }
            const json* next = nullptr;
            if (node->is_object() && node->contains("children") && (*node)["children"].is_array())
                for (auto& c : (*node)["children"])
                    if (builtName(c) == parts[i]) { next = &c; break; }
            cur = next;
        }
        return cur;
    }

    // A handler binding on `node` ("tap", "down", "up", "change", animation events).
    void checkBinding(const json& v, const std::string& key, const std::string& where, const json& node) {
        if (!v.is_string()) { fail(where + ": \"" + key + "\" must be a string"); return; }
        Binding b;
        std::string err;
        if (!Binding::parse(v.get<std::string>(), &b, &err)) { fail(where + ": " + err); return; }
        const ClassInfo* ci = Registry::get().find(b.className);
        if (!ci) { fail(where + ": unknown class " + b.className); return; }
        const HandlerInfo* h = ci->handler(b.handler);
        if (!h) { fail(where + ": unknown handler " + b.className + "." + b.handler); return; }
        if ((h->arg == ArgKind::None) != !b.hasArg) {
            fail(where + ": handler " + b.className + "." + b.handler +
                 (b.hasArg ? " takes no argument" : " needs an argument"));
            return;
        }
        if (h->arg == ArgKind::Int) {
            char* end = nullptr;
            errno = 0;
            long v = std::strtol(b.argText.c_str(), &end, 10);
            if (b.argText.empty() || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
                fail(where + ": handler " + b.target() + " needs an integer argument");
        }
        // An object argument is a path from the control's own object, as the call resolves it.
        if (h->arg == ArgKind::Object && !findNode(node, b.argText, false))
            fail(where + ": handler " + b.target() + ": no object at path \"" + b.argText + "\"");
    }

    void checkColor(const json& v, const std::string& key, const std::string& here) {
        Color c;
        std::string err;
        if (!detail::toColor(v, &c, &err)) fail(here + ": \"" + key + "\": " + err);
    }

    void checkNode(const json& n, const std::string& where) {
        if (!n.is_object()) { fail(where + ": an object node must be a JSON object"); return; }
        std::string name = nameOf(n);
        std::string here = where.empty() ? name : where + "/" + name;
        for (auto& [k, v] : n.items())
            if (!kNodeKeys.count(k)) fail(here + ": unknown key \"" + k + "\"");
        auto is = [&](const char* k, bool ok, const char* what) {
            if (n.contains(k) && !ok) fail(here + ": \"" + k + "\" must be " + what);
        };
        auto number = [&](const char* k) { return n.contains(k) && n[k].is_number(); };
        is("name", n.contains("name") && n["name"].is_string(), "a string");
        is("tag", n.contains("tag") && n["tag"].is_string(), "a string");
        is("active", n.contains("active") && n["active"].is_boolean(), "true or false");
        is("blocks_taps", n.contains("blocks_taps") && n["blocks_taps"].is_boolean(), "true or false");
        is("rotation", number("rotation"), "a number");
        is("alpha", number("alpha"), "a number");
        is("text_size", number("text_size"), "a number");
        is("layer", n.contains("layer") && n["layer"].is_number_integer(), "an integer");
        is("picture", n.contains("picture") && n["picture"].is_string(), "a picture path");
        is("text", n.contains("text") && n["text"].is_string(), "a string");
        is("align", n.contains("align") && n["align"].is_string() &&
                        (n["align"] == "left" || n["align"] == "center" || n["align"] == "right"),
           "left, center or right");
        checkTextKey(n, here);
        if (n.contains("scale")) {
            auto& s = n["scale"];
            bool ok = s.is_number() || (s.is_array() && s.size() == 2 && s[0].is_number() && s[1].is_number());
            if (!ok) fail(here + ": \"scale\" must be a number or [sx, sy]");
        }
        for (const char* k : {"color", "fill", "text_color"})
            if (n.contains(k)) checkColor(n[k], k, here);
        if (n.contains("rect")) {
            auto& r = n["rect"];
            bool ok = r.is_array() && r.size() == 4;
            if (ok) for (auto& x : r) ok = ok && x.is_number();
            if (!ok) fail(here + ": \"rect\" must be [x, y, w, h]");
        }
        if (n.contains("template")) {
            if (!n["template"].is_string()) { fail(here + ": \"template\" must be a path"); return; }
            std::string inner = n["template"].get<std::string>();
            for (auto& [k, v] : n.items())
                if (kNodeKeys.count(k) && !kTemplateNodeKeys.count(k))
                    fail(here + ": \"" + k + "\" cannot go beside \"template\" (" + inner + " builds that object)");
            std::string err;
            if (include && !include(inner, &err)) fail(here + ": template " + inner + ": " + err);
            return;
        }
        for (const char* k : {"tap", "down", "up", "change"})
            if (n.contains(k)) checkBinding(n[k], k, here, n);
        if (n.contains("components")) {
            if (!n["components"].is_array()) fail(here + ": \"components\" must be an array");
            else for (auto& c : n["components"]) checkComponent(c, here, n);
        }
        if (n.contains("children")) {
            if (!n["children"].is_array()) fail(here + ": \"children\" must be an array");
            else for (auto& c : n["children"]) checkNode(c, here);
        }
    }

    void checkTextKey(const json& n, const std::string& here) {
        if (n.contains("text_args") && !n.contains("text_key")) fail(here + ": \"text_args\" needs a \"text_key\"");
        if (!n.contains("text_key")) return;
        if (n.contains("text")) fail(here + ": \"text\" and \"text_key\" cannot go together");
        const json& k = n["text_key"];
        if (!k.is_string() || k.get<std::string>().empty()) {
            fail(here + ": \"text_key\" must be a key of the text tables");
            return;
        }
        std::set<std::string> given;
        if (n.contains("text_args")) {
            const json& a = n["text_args"];
            if (!a.is_object()) {
                fail(here + ": \"text_args\" must be an object of {\"name\": value}");
            } else {
                for (auto& [name, v] : a.items()) {
                    if (!v.is_string() && !v.is_number()) fail(here + ": text_args." + name + " must be a string or a number");
                    given.insert(name);
                }
            }
        }
        if (!texts) return;
        std::string key = k.get<std::string>();
        const std::string* text = texts->find(key);
        if (!text) {
            fail(here + ": unknown text key \"" + key + "\"" + (texts->empty() ? " (no text table is loaded)" : ""));
            return;
        }
        std::vector<std::string> names;
        textPlaceholders(*text, &names);
        for (auto& name : names)
            if (!given.count(name)) fail(here + ": text key \"" + key + "\" needs text_args." + name);
    }

    void checkComponent(const json& c, const std::string& here, const json& node) {
        if (!c.is_object() || !c.contains("class") || !c["class"].is_string()) {
            fail(here + ": a component needs \"class\"");
            return;
        }
        std::string cls = c["class"];
        const ClassInfo* ci = Registry::get().find(cls);
        if (!ci) { fail(here + ": unknown class " + cls); return; }
        for (auto& [k, v] : c.items())
            if (k != "class" && k != "fields") fail(here + ": component " + cls + ": unknown key \"" + k + "\"");
        if (!c.contains("fields")) return;
        if (!c["fields"].is_object()) { fail(here + ": " + cls + ": \"fields\" must be an object"); return; }
        for (auto& [k, v] : c["fields"].items()) {
            const FieldInfo* f = ci->field(k);
            if (!f) { fail(here + ": unknown field " + cls + "." + k); continue; }
            if (cls == "Animator" && k == "clip") checkClip(v, here + ": field Animator.clip", node);
            if (!f->reference) continue;
            // Every path must name an object of this file.
            std::vector<const json*> paths;
            if (v.is_array()) for (auto& e : v) paths.push_back(&e); else paths.push_back(&v);
            for (auto* p : paths) {
                if (p->is_null()) continue;
                if (!p->is_string()) { fail(here + ": field " + cls + "." + k + ": expected an object path"); continue; }
                if (!findNode(*base, p->get<std::string>(), sceneRoots))
                    fail(here + ": field " + cls + "." + k + ": no object at path \"" + p->get<std::string>() + "\"");
            }
        }
    }

    // A clip plays on the animator's object: track paths start there, and events call
    // handlers as a control on that object would.
    void checkClip(const json& clip, const std::string& where, const json& node) {
        if (!clip.is_object()) { fail(where + ": a clip must be a JSON object"); return; }
        for (auto& [k, v] : clip.items())
            if (!kClipKeys.count(k)) fail(where + ": unknown key \"" + k + "\"");
        if (clip.contains("length") && !clip["length"].is_number()) fail(where + ": \"length\" must be a number");
        if (clip.contains("loop") && !clip["loop"].is_boolean()) fail(where + ": \"loop\" must be true or false");
        if (clip.contains("tracks")) {
            if (!clip["tracks"].is_array()) fail(where + ": \"tracks\" must be an array");
            else for (auto& t : clip["tracks"]) checkTrack(t, where, node);
        }
        if (clip.contains("events")) {
            if (!clip["events"].is_array()) { fail(where + ": \"events\" must be an array"); return; }
            for (auto& e : clip["events"]) {
                if (!e.is_object()) { fail(where + ": an event must be a JSON object"); continue; }
                for (auto& [k, v] : e.items())
                    if (!kEventKeys.count(k)) fail(where + ": event: unknown key \"" + k + "\"");
                if (!e.contains("time") || !e["time"].is_number()) fail(where + ": an event needs a \"time\"");
                if (!e.contains("call")) fail(where + ": an event needs a \"call\"");
                else checkBinding(e["call"], "call", where + ": event", node);
            }
        }
    }

    void checkTrack(const json& t, const std::string& where, const json& node) {
        if (!t.is_object()) { fail(where + ": a track must be a JSON object"); return; }
        for (auto& [k, v] : t.items())
            if (!kTrackKeys.count(k)) fail(where + ": track: unknown key \"" + k + "\"");
        std::string path = ".";
        if (t.contains("path")) {
            if (!t["path"].is_string()) { fail(where + ": track \"path\" must be a string"); return; }
            path = t["path"].get<std::string>();
        }
        std::string w = where + ": track \"" + path + "\"";
        if (!findNode(node, path, false)) fail(w + ": no object at path \"" + path + "\"");
        std::string prop = t.contains("prop") && t["prop"].is_string() ? t["prop"].get<std::string>() : "";
        if (!kTrackProps.count(prop)) { fail(w + ": unknown prop \"" + prop + "\""); return; }
        if (!t.contains("keys") || !t["keys"].is_array()) { fail(w + ": \"keys\" must be an array"); return; }
        auto numbers = [](const json& v, size_t n) {
            if (!v.is_array() || v.size() != n) return false;
            for (auto& x : v) if (!x.is_number()) return false;
            return true;
        };
        for (auto& k : t["keys"]) {
            if (!k.is_array() || k.size() != 2 || !k[0].is_number()) {
                fail(w + ": a key must be [time, value]");
                continue;
            }
            const json& v = k[1];
            bool ok = prop == "picture" ? v.is_string()
                    : prop == "active"  ? v.is_boolean()
                    : prop == "position" ? numbers(v, 2)
                    : prop == "scale"   ? v.is_number() || numbers(v, 2)
                                        : v.is_number();
            if (!ok) fail(w + ": key at " + k[0].dump() + ": wrong kind of value for " + prop);
        }
    }
};

std::string validateDoc(const json& doc, const std::string& resPath, std::vector<std::string>* errors,
                        IncludeFn include, const TextTable* texts) {
    Validator v;
    v.file = resPath;
    v.include = std::move(include);
    v.texts = texts;
    if (doc.is_object() && doc.contains("objects")) {
        for (auto& [k, val] : doc.items())
            if (!kSceneKeys.count(k)) v.fail("unknown key \"" + k + "\"");
        if (doc.contains("name") && !doc["name"].is_string()) v.fail("the scene's \"name\" must be a string");
        if (!doc["objects"].is_array()) {
            v.fail("\"objects\" must be an array");
        } else {
            v.base = &doc["objects"];
            v.sceneRoots = true;
            for (auto& n : doc["objects"]) v.checkNode(n, "");
        }
    } else {
        v.base = &doc;
        v.sceneRoots = false;
        v.checkNode(doc, "");
    }
    if (errors) *errors = v.errors;
    return v.errors.empty() ? std::string() : v.errors.front();
}

}  // namespace

std::shared_ptr<const Template> Engine::loadTemplate(const std::string& resPath, std::string* error) {
    auto it = templates_.find(resPath);
    if (it != templates_.end()) return it->second;
    std::string dummy;
    std::string& err = error ? *error : dummy;
    // A template that places itself, directly or through others, would never finish building.
    if (loading_.count(resPath)) { err = resPath + ": places itself (a template cycle)"; return nullptr; }
    std::string file = options_.assetRoot + "/" + resPath + ".json";
    std::ifstream in(file, std::ios::binary);
    if (!in) { err = resPath + ": no such template"; return nullptr; }
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded()) { err = resPath + ": not valid JSON"; return nullptr; }
    // Nested templates are loaded (and checked) with this one, so that a missing one
    // and paths into them are found now rather than when it is built.
    loading_.insert(resPath);
    auto include = [this](const std::string& inner, std::string* e) -> const json* {
        auto t = loadTemplate(inner, e);
        if (t && t->scene) {
            *e = inner + " is a scene, not a template";
            return nullptr;
        }
        return t ? t->doc.get() : nullptr;
    };
    std::vector<std::string> errors;
    std::string problem = validateDoc(doc, resPath, &errors, include, &texts_);
    loading_.erase(resPath);
    if (!problem.empty()) { err = problem; return nullptr; }
    auto t = std::make_shared<Template>();
    t->path = resPath;
    t->scene = doc.contains("objects");
    t->doc = std::make_shared<const json>(std::move(doc));
    templates_[resPath] = t;
    return t;
}

std::string Engine::validateTemplate(const json& doc, const std::string& resPath, std::vector<std::string>* errors) {
    return validateDoc(doc, resPath, errors, nullptr, nullptr);
}

namespace {

void applyPlacement(Object& o, const json& n) {
    if (n.contains("rect")) {
        auto& r = n["rect"];
        o.position = {r[0].get<float>(), r[1].get<float>()};
        o.size = {r[2].get<float>(), r[3].get<float>()};
    }
    if (n.contains("scale")) {
        auto& s = n["scale"];
        if (s.is_number()) o.scale = {s.get<float>(), s.get<float>()};
        else if (s.is_array() && s.size() == 2) o.scale = {s[0].get<float>(), s[1].get<float>()};
    }
    if (n.contains("rotation") && n["rotation"].is_number()) o.rotation = n["rotation"];
    if (n.contains("alpha") && n["alpha"].is_number()) o.alpha = n["alpha"];
    if (n.contains("layer") && n["layer"].is_number_integer()) o.layer = n["layer"];
    if (n.contains("tag") && n["tag"].is_string()) o.tag = n["tag"];
    if (n.contains("active") && n["active"].is_boolean()) o.setActive(n["active"].get<bool>());
}

}  // namespace

// Builds one node and its subtree; components are created, fields assigned later.
std::shared_ptr<Object> Engine::buildNode(const json& n, Vec2 parentSize, BuildState& st, Object* root,
                                          const std::vector<Object*>* roots, const std::string& file) {
    if (n.contains("template")) {
        std::string err;
        auto inner = loadTemplate(n["template"].get<std::string>(), &err);
        if (!inner || inner->scene) {
            log().error(file + ": " + (inner ? n["template"].get<std::string>() + " is a scene" : err));
            return nullptr;
        }
        auto o = buildNode(*inner->doc, parentSize, st, nullptr, nullptr, inner->path);
        if (!o) return nullptr;
        if (n.contains("name")) o->name = n["name"];
        applyPlacement(*o, n);
        return o;
    }
    auto o = std::make_shared<Object>(n.value("name", ""));
    o->size = parentSize;
    applyPlacement(*o, n);
    Object* self = o.get();
    if (!root && !roots) root = self;  // this node is a template root

    auto make = [&](const char* cls) -> Component* {
        const ClassInfo* ci = Registry::get().find(cls);
        Component* c = o->attach(ci->create(), ci);
        st.created.push_back(c);
        return c;
    };
    if (n.contains("picture") || n.contains("color") || n.contains("fill")) {
        auto* img = static_cast<Image*>(make("Image"));
        std::string err;
        if (n.contains("picture")) detail::toPicture(n["picture"], &img->picture, &err);
        if (n.contains("color") && !detail::toColor(n["color"], &img->color, &err))
            log().error(file + ": " + self->name + ": " + err);
        if (n.contains("fill")) {
            img->solid = true;
            if (!detail::toColor(n["fill"], &img->color, &err)) log().error(file + ": " + self->name + ": " + err);
        }
    }
    if (n.contains("text") || n.contains("text_key")) {
        auto* t = static_cast<Text*>(make("Text"));
        t->text = n.contains("text") && n["text"].is_string() ? n["text"].get<std::string>() : "";
        if (n.contains("text_key") && n["text_key"].is_string()) {
            TextArgs args;
            if (n.contains("text_args") && n["text_args"].is_object())
                for (auto& [name, v] : n["text_args"].items())
                    args.emplace_back(name, v.is_string() ? v.get<std::string>() : v.dump());
            t->text = text(n["text_key"].get<std::string>(), args);
        }
        if (n.contains("text_size") && n["text_size"].is_number()) t->size = n["text_size"];
        std::string err;
        if (n.contains("text_color")) detail::toColor(n["text_color"], &t->color, &err);
        if (n.contains("align") && n["align"].is_string()) t->align = n["align"];
    }
    if (n.contains("tap") || n.contains("down") || n.contains("up") || n.contains("blocks_taps")) {
        auto* c = static_cast<Control*>(make("Control"));
        std::string err;
        if (n.contains("tap")) Binding::parse(n["tap"], &c->tap, &err);
        if (n.contains("down")) Binding::parse(n["down"], &c->down, &err);
        if (n.contains("up")) Binding::parse(n["up"], &c->up, &err);
        c->blocksTaps = n.value("blocks_taps", false);
    }
    if (n.contains("components")) {
        for (auto& cj : n["components"]) {
            // Documents are validated at load; one built without that is still no crash.
            const ClassInfo* ci = cj.is_object() && cj.contains("class") && cj["class"].is_string()
                                      ? Registry::get().find(cj["class"].get<std::string>())
                                      : nullptr;
            if (!ci) {
                log().error(file + ": " + self->name + ": component of an unknown class skipped");
                continue;
            }
            Component* c = o->attach(ci->create(), ci);
            st.created.push_back(c);
            if (cj.contains("fields")) st.pending.push_back({c, &cj["fields"], root, roots, file});
        }
    }
    if (n.contains("change")) {
        std::string err;
        if (auto* s = o->getComponent<Slider>()) Binding::parse(n["change"], &s->change, &err);
        else log().error(file + ": " + self->name + ": \"change\" needs a Slider component");
    }
    if (n.contains("children")) {
        for (auto& cn : n["children"]) {
            auto child = buildNode(cn, o->size, st, root ? root : nullptr, roots, file);
            if (child) o->addChild(std::move(child));
        }
    }
    return o;
}

void Engine::assignFields(BuildState& st) {
    for (auto& p : st.pending) {
        FieldContext ctx;
        ctx.self = p.component->object();
        ctx.root = p.root;
        const std::vector<Object*>* roots = p.roots;
        Object* root = p.root;
        ctx.resolve = [root, roots](const std::string& path) -> Object* {
            if (roots) {
                auto slash = path.find('/');
                std::string first = path.substr(0, slash);
                for (Object* r : *roots)
                    if (r->name == first)
                        return slash == std::string::npos ? r : r->findChild(path.substr(slash + 1));
                return nullptr;
            }
            return root ? root->findChild(path) : nullptr;
        };
        const ClassInfo* ci = p.component->classInfo();
        for (auto& [k, v] : p.fields->items()) {
            const FieldInfo* f = ci->field(k);
            std::string err;
            if (f && !f->assign(*p.component, v, ctx, &err))
                log().error(p.file + ": field " + ci->name + "." + k + ": " + err);
        }
    }
}

Object* Engine::instantiate(const Template& t, Object* parent) {
    if (t.scene) {
        log().error(t.path + ": a scene cannot be instantiated as a child");
        return nullptr;
    }
    BuildState st;
    Vec2 parentSize = parent ? parent->size : Vec2{float(kLogicalWidth), float(kLogicalHeight)};
    auto o = buildNode(*t.doc, parentSize, st, nullptr, nullptr, t.path);
    if (!o) return nullptr;
    o->position = {0, 0};
    o->scale = {1, 1};
    Object* raw = o.get();
    if (parent) parent->addChild(std::move(o));
    else sceneRoots_.push_back(std::move(o));
    assignFields(st);
    runCreate(st);
    markDirty();
    return raw;
}

void Engine::runCreate(BuildState& st) {
    for (Component* c : st.created) {
        if (c->created_) continue;
        c->created_ = true;
        c->onCreate();
    }
}

bool Engine::doLoadScene(const std::string& name) {
    std::string err;
    auto t = loadTemplate("scenes/" + name, &err);
    if (!t || !t->scene) {
        log().error("scene " + name + ": " + (t ? "not a scene file" : err));
        return false;
    }
    // Unload: everything but the kept-alive objects goes.
    for (auto& r : sceneRoots_) r->destroyed_ = true;
    sceneRoots_.clear();
    pressed_ = ObjRef();
    sceneName_ = (*t->doc).value("name", name);
    BuildState st;
    std::vector<Object*> roots;
    std::vector<std::shared_ptr<Object>> built;
    for (auto& n : (*t->doc)["objects"]) {
        auto o = buildNode(n, {float(kLogicalWidth), float(kLogicalHeight)}, st, nullptr, &roots, t->path);
        if (!o) continue;
        roots.push_back(o.get());
        built.push_back(o);
    }
    for (auto& o : built) sceneRoots_.push_back(o);
    assignFields(st);
    runCreate(st);
    markDirty();
    return true;
}

}  // namespace eng

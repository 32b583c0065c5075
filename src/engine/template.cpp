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
// Files and objects nest at most kMaxNesting deep.
//
// A file is parsed once into TemplateNodes (template.h): the first pass reads the
// keys into nodes and checks their form and names against the registry; the second
// resolves every object path against the finished tree.
#include "engine/template.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"

namespace eng {

using nlohmann::json;

json parseJson(const std::string& text, std::string* error, bool* deep) {
    bool tooDeep = false;
    // The parser itself keeps its own stack; the callback stops a deep document before
    // anything that walks it by recursion sees it.
    json::parser_callback_t limit = [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth > kMaxNesting) tooDeep = true;
        return !tooDeep;
    };
    json doc = json::parse(text, limit, false);
    if (deep) *deep = tooDeep;
    if (tooDeep) {
        *error = "nested deeper than " + std::to_string(kMaxNesting) + " levels";
        return json(json::value_t::discarded);
    }
    if (doc.is_discarded()) *error = "not valid JSON";
    return doc;
}

const TemplateNode* TemplateNode::contents() const {
    if (!placesTemplate()) return this;
    return placed ? &placed->root : nullptr;
}

std::string TemplateNode::builtName() const {
    if (named || !placed) return name;
    return placed->root.name;
}

namespace {

const std::set<std::string> kNodeKeys = {
    "name", "tag", "active", "rect", "scale", "rotation", "alpha", "layer", "picture", "color",
    "text", "text_size", "text_color", "align", "tap", "down", "up", "blocks_taps", "children",
    "components", "template", "change", "fill", "note", "text_key", "text_args"};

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

struct Parser {
    std::string file;
    const IncludeFn* include = nullptr;
    const TextTable* texts = nullptr;  // null: keys are checked for form only
    std::vector<std::string> errors;

    // Object paths wait for the second pass: they may name nodes parsed later.
    struct PathCheck {
        const TemplateNode* from;  // null: from the file's root (or its scene roots)
        std::string path;
        std::string where;  // the message before ": no object at path ..."
        size_t at;          // errors found before it: its problem goes in file order
    };
    std::vector<PathCheck> paths;
    // Bindings wait too: their component may be declared after them.
    struct TargetCheck {
        const TemplateNode* from;
        std::string className;
        std::string where;
        size_t at;
    };
    std::vector<TargetCheck> targets;
    std::map<const TemplateNode*, const TemplateNode*> parents;
    const TemplateNode* root = nullptr;               // a template's
    const std::vector<TemplateNode>* roots = nullptr;  // a scene file's

    void fail(const std::string& msg) { errors.push_back(file + ": " + msg); }

    // ---- first pass: keys into nodes ----

    // A handler binding ("tap", "down", "up", "change", animation events); false when
    // it is wrong. An object argument is a path from the control's own object.
    bool binding(const json& v, const std::string& key, const std::string& where, const TemplateNode& node,
                 Binding* out) {
        if (!v.is_string()) { fail(where + ": \"" + key + "\" must be a string"); return false; }
        Binding b;
        std::string err;
        if (!Binding::parse(v.get<std::string>(), &b, &err)) { fail(where + ": " + err); return false; }
        const ClassInfo* ci = Registry::get().find(b.className);
        if (!ci) { fail(where + ": unknown class " + b.className); return false; }
        const HandlerInfo* h = ci->handler(b.handler);
        if (!h) { fail(where + ": unknown handler " + b.className + "." + b.handler); return false; }
        if ((h->arg == ArgKind::None) != !b.hasArg) {
            fail(where + ": handler " + b.className + "." + b.handler +
                 (b.hasArg ? " takes no argument" : " needs an argument"));
            return false;
        }
        if (h->arg == ArgKind::Int) {
            char* end = nullptr;
            errno = 0;
            long n = std::strtol(b.argText.c_str(), &end, 10);
            if (b.argText.empty() || *end || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
                fail(where + ": handler " + b.target() + " needs an integer argument");
                return false;
            }
        }
        targets.push_back({&node, b.className, where + ": handler " + b.target(), errors.size()});
        if (h->arg == ArgKind::Object) paths.push_back({&node, b.argText, where + ": handler " + b.target(), errors.size()});
        *out = std::move(b);
        return true;
    }

    std::optional<Color> color(const json& v, const std::string& key, const std::string& here) {
        Color c;
        std::string err;
        if (!detail::toColor(v, &c, &err)) { fail(here + ": \"" + key + "\": " + err); return std::nullopt; }
        return c;
    }

    // Reads node `n` into `out`. `out` stays where it is until the file is parsed
    // (children are reserved before they are read), so path checks may point at it.
    void node(const json& n, const std::string& where, int depth, TemplateNode& out) {
        if (!n.is_object()) { fail(where + ": an object node must be a JSON object"); return; }
        out.name = nameOf(n);
        out.named = n.contains("name");
        std::string here = where.empty() ? out.name : where + "/" + out.name;
        if (depth > kMaxNesting) {
            fail(here + ": objects nested deeper than " + std::to_string(kMaxNesting) + " levels");
            return;
        }
        for (auto& [k, v] : n.items())
            if (!kNodeKeys.count(k)) fail(here + ": unknown key \"" + k + "\"");
        auto is = [&](const char* k, bool ok, const char* what) {
            if (!n.contains(k)) return false;
            if (!ok) fail(here + ": \"" + k + "\" must be " + what);
            return ok;
        };
        auto number = [&](const char* k) { return n.contains(k) && n[k].is_number(); };
        auto flag = [&](const char* k) { return n.contains(k) && n[k].is_boolean(); };
        auto string = [&](const char* k) { return n.contains(k) && n[k].is_string(); };
        is("name", string("name"), "a string");
        if (is("tag", string("tag"), "a string")) out.tag = n["tag"].get<std::string>();
        if (is("active", flag("active"), "true or false")) out.active = n["active"].get<bool>();
        if (is("blocks_taps", flag("blocks_taps"), "true or false")) out.blocksTaps = n["blocks_taps"].get<bool>();
        if (is("rotation", number("rotation"), "a number")) out.rotation = n["rotation"].get<float>();
        if (is("alpha", number("alpha"), "a number")) out.alpha = n["alpha"].get<float>();
        if (is("text_size", number("text_size"), "a number")) out.textSize = n["text_size"].get<float>();
        if (is("layer", n.contains("layer") && n["layer"].is_number_integer(), "an integer"))
            out.layer = n["layer"].get<int>();
        if (is("picture", string("picture"), "a picture path")) out.picture = n["picture"].get<std::string>();
        if (is("text", string("text"), "a string")) out.text = n["text"].get<std::string>();
        if (n.contains("align")) {
            TextAlign a;
            std::string err;
            if (detail::toEnum(n["align"], &a, &err)) out.align = a;
            else fail(here + ": \"align\" must be left, center or right");
        }
        textKey(n, here, out);
        if (n.contains("scale")) {
            auto& s = n["scale"];
            if (s.is_number()) out.scale = Vec2{s.get<float>(), s.get<float>()};
            else if (s.is_array() && s.size() == 2 && s[0].is_number() && s[1].is_number())
                out.scale = Vec2{s[0].get<float>(), s[1].get<float>()};
            else fail(here + ": \"scale\" must be a number or [sx, sy]");
        }
        if (n.contains("color")) out.color = color(n["color"], "color", here);
        if (n.contains("fill")) out.fill = color(n["fill"], "fill", here);
        if (n.contains("text_color")) out.textColor = color(n["text_color"], "text_color", here);
        if (n.contains("rect")) {
            auto& r = n["rect"];
            bool ok = r.is_array() && r.size() == 4;
            if (ok) for (auto& x : r) ok = ok && x.is_number();
            if (ok) out.rect = Rect{r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
            else fail(here + ": \"rect\" must be [x, y, w, h]");
        }
        if (n.contains("template")) {
            if (!n["template"].is_string()) { fail(here + ": \"template\" must be a path"); return; }
            out.templatePath = n["template"].get<std::string>();
            for (auto& [k, v] : n.items())
                if (kNodeKeys.count(k) && !kTemplateNodeKeys.count(k))
                    fail(here + ": \"" + k + "\" cannot go beside \"template\" (" + out.templatePath +
                         " builds that object)");
            std::string err;
            if (include && *include) {
                out.placed = (*include)(out.templatePath, &err);
                if (!out.placed) fail(here + ": template " + out.templatePath + ": " + err);
            }
            return;
        }
        if (n.contains("tap")) binding(n["tap"], "tap", here, out, &out.tap);
        if (n.contains("down")) binding(n["down"], "down", here, out, &out.down);
        if (n.contains("up")) binding(n["up"], "up", here, out, &out.up);
        if (n.contains("change")) binding(n["change"], "change", here, out, &out.change);
        if (n.contains("components")) {
            if (!n["components"].is_array()) fail(here + ": \"components\" must be an array");
            else for (auto& c : n["components"]) component(c, here, out);
        }
        if (n.contains("children")) {
            if (!n["children"].is_array()) {
                fail(here + ": \"children\" must be an array");
            } else {
                out.children.reserve(n["children"].size());
                for (auto& c : n["children"]) {
                    if (!c.is_object()) { fail(here + ": an object node must be a JSON object"); continue; }
                    out.children.emplace_back();
                    parents[&out.children.back()] = &out;
                    node(c, here, depth + 1, out.children.back());
                }
            }
        }
    }

    void textKey(const json& n, const std::string& here, TemplateNode& out) {
        if (n.contains("text_args") && !n.contains("text_key")) fail(here + ": \"text_args\" needs a \"text_key\"");
        if (!n.contains("text_key")) return;
        if (n.contains("text")) fail(here + ": \"text\" and \"text_key\" cannot go together");
        const json& k = n["text_key"];
        if (!k.is_string() || k.get<std::string>().empty()) {
            fail(here + ": \"text_key\" must be a key of the text tables");
            return;
        }
        out.textKey = k.get<std::string>();
        std::set<std::string> given;
        if (n.contains("text_args")) {
            const json& a = n["text_args"];
            if (!a.is_object()) {
                fail(here + ": \"text_args\" must be an object of {\"name\": value}");
            } else {
                for (auto& [name, v] : a.items()) {
                    if (!v.is_string() && !v.is_number()) fail(here + ": text_args." + name + " must be a string or a number");
                    else out.textArgs.emplace_back(name, v.is_string() ? v.get<std::string>() : v.dump());
                    given.insert(name);
                }
            }
        }
        if (!texts) return;
        const std::string* text = texts->find(out.textKey);
        if (!text) {
            fail(here + ": unknown text key \"" + out.textKey + "\"" + (texts->empty() ? " (no text table is loaded)" : ""));
            return;
        }
        std::vector<std::string> names;
        textPlaceholders(*text, &names);
        for (auto& name : names)
            if (!given.count(name)) fail(here + ": text key \"" + out.textKey + "\" needs text_args." + name);
    }

    void component(const json& c, const std::string& here, TemplateNode& node) {
        if (!c.is_object() || !c.contains("class") || !c["class"].is_string()) {
            fail(here + ": a component needs \"class\"");
            return;
        }
        std::string cls = c["class"];
        const ClassInfo* ci = Registry::get().find(cls);
        if (!ci) { fail(here + ": unknown class " + cls); return; }
        for (auto& [k, v] : c.items())
            if (k != "class" && k != "fields") fail(here + ": component " + cls + ": unknown key \"" + k + "\"");
        ComponentEntry entry{ci, nullptr};
        if (c.contains("fields")) {
            if (!c["fields"].is_object()) { fail(here + ": " + cls + ": \"fields\" must be an object"); return; }
            entry.fields = &c["fields"];
            for (auto& [k, v] : c["fields"].items()) {
                const FieldInfo* f = ci->field(k);
                if (!f) { fail(here + ": unknown field " + cls + "." + k); continue; }
                if (cls == "Animator" && k == "clip") clip(v, here + ": field Animator.clip", node);
                if (!f->reference) continue;
                // Every path must name an object of this file.
                std::vector<const json*> refs;
                if (v.is_array()) for (auto& e : v) refs.push_back(&e); else refs.push_back(&v);
                for (auto* p : refs) {
                    if (p->is_null()) continue;
                    if (!p->is_string()) { fail(here + ": field " + cls + "." + k + ": expected an object path"); continue; }
                    paths.push_back({nullptr, p->get<std::string>(), here + ": field " + cls + "." + k, errors.size()});
                }
            }
        }
        node.components.push_back(entry);
    }

    // A clip plays on the animator's object: track paths start there, and events call
    // handlers as a control on that object would.
    void clip(const json& clip, const std::string& where, const TemplateNode& node) {
        if (!clip.is_object()) { fail(where + ": a clip must be a JSON object"); return; }
        for (auto& [k, v] : clip.items())
            if (!kClipKeys.count(k)) fail(where + ": unknown key \"" + k + "\"");
        if (clip.contains("length") && !clip["length"].is_number()) fail(where + ": \"length\" must be a number");
        if (clip.contains("loop") && !clip["loop"].is_boolean()) fail(where + ": \"loop\" must be true or false");
        if (clip.contains("tracks")) {
            if (!clip["tracks"].is_array()) fail(where + ": \"tracks\" must be an array");
            else for (auto& t : clip["tracks"]) track(t, where, node);
        }
        if (clip.contains("events")) {
            if (!clip["events"].is_array()) { fail(where + ": \"events\" must be an array"); return; }
            for (auto& e : clip["events"]) {
                if (!e.is_object()) { fail(where + ": an event must be a JSON object"); continue; }
                for (auto& [k, v] : e.items())
                    if (!kEventKeys.count(k)) fail(where + ": event: unknown key \"" + k + "\"");
                if (!e.contains("time") || !e["time"].is_number()) fail(where + ": an event needs a \"time\"");
                Binding unused;
                if (!e.contains("call")) fail(where + ": an event needs a \"call\"");
                else binding(e["call"], "call", where + ": event", node, &unused);
            }
        }
    }

    void track(const json& t, const std::string& where, const TemplateNode& node) {
        if (!t.is_object()) { fail(where + ": a track must be a JSON object"); return; }
        for (auto& [k, v] : t.items())
            if (!kTrackKeys.count(k)) fail(where + ": track: unknown key \"" + k + "\"");
        std::string path = ".";
        if (t.contains("path")) {
            if (!t["path"].is_string()) { fail(where + ": track \"path\" must be a string"); return; }
            path = t["path"].get<std::string>();
        }
        std::string w = where + ": track \"" + path + "\"";
        paths.push_back({&node, path, w, errors.size()});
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

    // ---- second pass: object paths ----

    // Finds a node by path as instantiation will: from `from`, or from the file's root
    // (in a scene file, the root named by the first part). Null when the path names
    // nothing; a path into a nested template that is not at hand is taken on trust.
    const TemplateNode* find(const TemplateNode* from, const std::string& path) const {
        std::vector<std::string> parts;
        std::stringstream ss(path);
        std::string p;
        while (std::getline(ss, p, '/')) parts.push_back(p);
        if (parts.empty()) return nullptr;
        const TemplateNode* cur = from ? from : root;
        size_t i = 0;
        if (!from && roots) {
            cur = nullptr;
            for (auto& r : *roots)
                if (r.builtName() == parts[0]) { cur = &r; break; }
            i = 1;
        }
        for (; cur && i < parts.size(); ++i) {
            if (parts[i] == "." || parts[i].empty()) continue;
            const TemplateNode* inside = cur->contents();
            if (!inside) return cur;
            const TemplateNode* next = nullptr;
            for (auto& c : inside->children)
                if (c.builtName() == parts[i]) { next = &c; break; }
            cur = next;
        }
        return cur;
    }

    static bool carries(const TemplateNode& n, const std::string& cls) {
        for (auto& c : n.components)
            if (c.cls && c.cls->name == cls) return true;
        return false;
    }

    // The component a binding calls, as Engine::call finds it: on the control's
    // object or its parents, else (a scene file) on the root named like its class.
    bool reaches(const TemplateNode* from, const std::string& cls) const {
        for (const TemplateNode* n = from; n;) {
            if (carries(*n, cls)) return true;
            auto up = parents.find(n);
            n = up == parents.end() ? nullptr : up->second;
        }
        if (roots)
            for (auto& r : *roots)
                if (r.builtName() == cls && r.contents() && carries(*r.contents(), cls)) return true;
        return false;
    }

    // Problems of the second pass go in among the first pass's where they were found.
    void checkReferences() {
        std::vector<std::pair<size_t, std::string>> found;
        for (auto& c : paths)
            if (!find(c.from, c.path)) found.push_back({c.at, file + ": " + c.where + ": no object at path \"" + c.path + "\""});
        for (auto& c : targets)
            if (!reaches(c.from, c.className))
                found.push_back({c.at, file + ": " + c.where + ": no " + c.className +
                                           " on the object or its parents, nor a scene root of that name"});
        std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::vector<std::string> all;
        size_t next = 0;
        for (auto& [at, msg] : found) {
            while (next < at) all.push_back(std::move(errors[next++]));
            all.push_back(std::move(msg));
        }
        while (next < errors.size()) all.push_back(std::move(errors[next++]));
        errors = std::move(all);
    }
};

}  // namespace

std::shared_ptr<const Template> parseTemplate(std::shared_ptr<const json> doc, const std::string& resPath,
                                              std::vector<std::string>* errors, const IncludeFn& include,
                                              const TextTable* texts) {
    Parser p;
    p.file = resPath;
    p.include = &include;
    p.texts = texts;
    auto t = std::make_shared<Template>();
    t->path = resPath;
    t->doc = doc;
    const json& d = *doc;
    if (d.is_object() && d.contains("objects")) {
        t->scene = true;
        for (auto& [k, val] : d.items())
            if (!kSceneKeys.count(k)) p.fail("unknown key \"" + k + "\"");
        if (d.contains("name") && !d["name"].is_string()) p.fail("the scene's \"name\" must be a string");
        t->sceneName = nameOf(d);
        if (!d["objects"].is_array()) {
            p.fail("\"objects\" must be an array");
        } else {
            t->objects.reserve(d["objects"].size());
            for (auto& n : d["objects"]) {
                if (!n.is_object()) { p.fail(": an object node must be a JSON object"); continue; }
                t->objects.emplace_back();
                p.node(n, "", 0, t->objects.back());
            }
            p.roots = &t->objects;
        }
    } else {
        p.node(d, "", 0, t->root);
        p.root = &t->root;
    }
    p.checkReferences();
    if (errors) *errors = p.errors;
    if (!p.errors.empty()) return nullptr;
    return t;
}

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
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    json doc = parseJson(text.str(), &why);
    if (doc.is_discarded()) { err = resPath + ": " + why; return nullptr; }
    // Nested templates are loaded (and checked) with this one, so that a missing one
    // and paths into them are found now rather than when it is built.
    loading_.insert(resPath);
    IncludeFn include = [this](const std::string& inner, std::string* e) -> std::shared_ptr<const Template> {
        auto t = loadTemplate(inner, e);
        if (t && t->scene) {
            *e = inner + " is a scene, not a template";
            return nullptr;
        }
        return t;
    };
    std::vector<std::string> errors;
    auto t = parseTemplate(std::make_shared<const json>(std::move(doc)), resPath, &errors, include, &texts_);
    loading_.erase(resPath);
    if (!t) { err = errors.empty() ? resPath + ": rejected" : errors.front(); return nullptr; }
    templates_[resPath] = t;
    return t;
}

std::string Engine::validateTemplate(const json& doc, const std::string& resPath, std::vector<std::string>* errors) {
    std::vector<std::string> all;
    // The nodes are dropped before `doc` goes: no copy of it is needed.
    parseTemplate(std::shared_ptr<const json>(std::shared_ptr<const json>(), &doc), resPath, &all);
    if (errors) *errors = all;
    return all.empty() ? std::string() : all.front();
}

namespace {

void applyPlacement(Object& o, const TemplateNode& n) {
    if (n.rect) {
        o.position = {n.rect->x, n.rect->y};
        o.size = {n.rect->w, n.rect->h};
    }
    if (n.scale) o.scale = *n.scale;
    if (n.rotation) o.rotation = *n.rotation;
    if (n.alpha) o.alpha = *n.alpha;
    if (n.layer) o.layer = *n.layer;
    if (n.tag) o.tag = *n.tag;
    if (n.active) o.setActive(*n.active);
}

}  // namespace

// Builds one node and its subtree; components are created, fields assigned later.
std::shared_ptr<Object> Engine::buildNode(const TemplateNode& n, Vec2 parentSize, BuildState& st, Object* root,
                                          const std::vector<Object*>* roots, const std::string& file) {
    if (n.placesTemplate()) {
        // Placed templates are resolved when the file loads; a node without one was
        // only checked statically and is not built.
        if (!n.placed) {
            log().error(file + ": " + n.templatePath + " is not loaded");
            return nullptr;
        }
        auto o = buildNode(n.placed->root, parentSize, st, nullptr, nullptr, n.placed->path);
        if (!o) return nullptr;
        if (n.named) o->name = n.name;
        applyPlacement(*o, n);
        return o;
    }
    auto o = std::make_shared<Object>(n.name);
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
    if (n.picture || n.color || n.fill) {
        auto* img = static_cast<Image*>(make("Image"));
        if (n.picture) img->picture.path = *n.picture;
        if (n.color) img->color = *n.color;
        if (n.fill) {
            img->solid = true;
            img->color = *n.fill;
        }
    }
    if (n.text || !n.textKey.empty()) {
        auto* t = static_cast<Text*>(make("Text"));
        t->text = n.textKey.empty() ? n.text.value_or("") : text(n.textKey, n.textArgs);
        if (n.textSize) t->size = *n.textSize;
        if (n.textColor) t->color = *n.textColor;
        if (n.align) t->align = *n.align;
    }
    if (n.control()) {
        auto* c = static_cast<Control*>(make("Control"));
        c->tap = n.tap;
        c->down = n.down;
        c->up = n.up;
        c->blocksTaps = n.blocksTaps.value_or(false);
    }
    for (auto& entry : n.components) {
        Component* c = o->attach(entry.cls->create(), entry.cls);
        st.created.push_back(c);
        if (entry.fields) st.pending.push_back({c, entry.fields, root, roots, file});
    }
    if (!n.change.empty()) {
        if (auto* s = o->getComponent<Slider>()) s->change = n.change;
        else log().error(file + ": " + self->name + ": \"change\" needs a Slider component");
    }
    for (auto& cn : n.children) {
        auto child = buildNode(cn, o->size, st, root ? root : nullptr, roots, file);
        if (child) o->addChild(std::move(child));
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
    auto o = buildNode(t.root, parentSize, st, nullptr, nullptr, t.path);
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
    sceneName_ = t->doc->contains("name") ? t->sceneName : name;
    BuildState st;
    std::vector<Object*> roots;
    std::vector<std::shared_ptr<Object>> built;
    for (auto& n : t->objects) {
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

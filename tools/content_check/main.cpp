// Content check: loads every scene and template under an asset folder and verifies
// what the game relies on but cannot check at run time:
//   - every class, field and handler name exists, and every object path resolves;
//   - every reference field of every component is assigned;
//   - every pick-up object Item<N> is bound to its OnGetItem<N>;
//   - every stage of the table of moves has a template whose root has the stage's name,
//     and each animation stage carries its own relay;
//   - every item 0..27 has an icon and an item view;
//   - every picture named exists;
//   - splash fade times are positive;
//   - every state picture's `when` reads (a known flag, an item number) and a
//     StateLook with a picture sits on an object that shows one;
//   - the text tables (text/en.json, text/ja.json) hold the same keys with the same
//     placeholders, every key a template, an ad screen or the code shows is in both,
//     with the arguments its text needs, and no literal text holds a word (words
//     players read come from the tables; literals are puzzle symbols);
//   - with --clues FILE (the puzzle list, tests/content/clues.json): every puzzle stage
//     is listed, each row's flag exists and is its own, and each clue names a stage, a
//     zoom view of it ("" for the stage itself) and objects inside that view whose names
//     are unique in the template (the driver's `visible` list names objects, not paths).
// Usage: content_check [--partial] [--clues FILE] ASSET_DIR
//   exit 0 when clean, 1 with one line per problem, 2 for bad usage. --partial checks
//   only what exists (no missing stages, icons or item views are reported, and only
//   puzzle stages that have a template must be listed).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ads/screens.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/texts.h"
#include "game/core/global.h"
#include "game/core/move.h"
#include "game/stages/stage_kit.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::vector<std::string> kLanguages = {"en", "ja"};

// The stages that hold a puzzle with an answer to find.
const std::vector<std::string> kPuzzleStages = {
    "scene4_wall", "scene4_soil",     "scene4_box",     "room2_capboard",  "room2_cb1",
    "room1_picture", "room3_box",     "room3_kitchen",  "room4_entrance",  "room5_yellowbox",
    "room5_bluebox", "room5_animalbox", "scene1_button"};

// Every node of a template under `n`, with how often each name occurs.
void countNames(const json& n, std::map<std::string, int>* count) {
    if (!n.is_object()) return;
    ++(*count)[n.value("name", "")];
    if (n.contains("children") && n["children"].is_array())
        for (auto& c : n["children"]) countNames(c, count);
}

const json* findNamed(const json& n, const std::string& name) {
    if (!n.is_object()) return nullptr;
    if (n.value("name", "") == name) return &n;
    if (n.contains("children") && n["children"].is_array())
        for (auto& c : n["children"])
            if (const json* f = findNamed(c, name)) return f;
    return nullptr;
}

struct Checker {
    fs::path root;
    std::vector<std::string> problems;
    std::vector<std::pair<std::string, eng::TextTable>> tables;  // those that loaded
    std::set<std::string> pictures;  // every picture path named
    std::map<std::string, std::set<std::string>> classesIn;  // file -> component classes
    bool partial = false;
    std::string cluesFile;  // empty: no puzzle list to check

    void fail(const std::string& file, const std::string& msg) { problems.push_back(file + ": " + msg); }

    void checkNode(const json& n, const std::string& file, const std::string& where, bool stage) {
        if (!n.is_object()) return;
        std::string name = n.value("name", "");
        std::string here = where.empty() ? name : where + "/" + name;
        if (n.contains("picture") && n["picture"].is_string() && !n["picture"].get<std::string>().empty())
            pictures.insert(n["picture"]);
        // A pick-up object is bound to the get handler of its item.
        static const std::regex pickup("Item([0-9]+)");
        std::smatch m;
        if (stage && std::regex_match(name, m, pickup)) {
            std::string want = "OnGetItem" + m[1].str();
            std::string tap = n.value("tap", "");
            if (tap.size() < want.size() || tap.compare(tap.size() - want.size(), want.size(), want) != 0)
                fail(file, here + ": pick-up object is not bound to " + want);
        }
        checkText(n, file, here);
        for (const char* k : {"tap", "down", "up"}) {
            if (!n.contains(k) || !n[k].is_string()) continue;
            static const std::regex onMove("Move\\.OnMove\\(([A-Za-z0-9_]+)\\)");
            std::string b = n[k];
            if (std::regex_match(b, m, onMove) && !fs::exists(root / "GameScenes" / (m[1].str() + ".json")))
                fail(file, here + ": " + b + " names a stage without a template");
        }
        if (n.contains("components") && n["components"].is_array()) {
            for (auto& c : n["components"]) checkComponent(c, n, file, here);
        }
        if (n.contains("children") && n["children"].is_array())
            for (auto& c : n["children"]) checkNode(c, file, here, stage);
    }

    void checkText(const json& n, const std::string& file, const std::string& here) {
        static const std::regex word("[A-Za-z]{2}");
        if (n.contains("text") && n["text"].is_string() && std::regex_search(n["text"].get<std::string>(), word))
            fail(file, here + ": the literal text \"" + n["text"].get<std::string>() +
                           "\" holds a word: name a key of the text tables instead");
        if (!n.contains("text_key") || !n["text_key"].is_string()) return;  // form: validation
        std::string key = n["text_key"];
        std::set<std::string> given;
        if (n.contains("text_args") && n["text_args"].is_object())
            for (auto& [name, v] : n["text_args"].items()) given.insert(name);
        for (auto& [lang, table] : tables) {
            const std::string* text = table.find(key);
            if (!text) {
                fail(file, here + ": text key \"" + key + "\" is not in text/" + lang);
                continue;
            }
            std::vector<std::string> names;
            eng::textPlaceholders(*text, &names);
            for (auto& name : names)
                if (!given.count(name))
                    fail(file, here + ": text key \"" + key + "\" needs text_args." + name + " (text/" + lang + ")");
        }
    }

    void loadTables() {
        for (auto& lang : kLanguages) {
            fs::path file = root / "text" / (lang + ".json");
            if (partial && !fs::exists(file)) continue;
            eng::TextTable t;
            std::string err;
            if (!t.load(file.string(), &err)) {
                fail("text/" + lang, err);
                continue;
            }
            tables.emplace_back(lang, std::move(t));
        }
        // Every key in every table, with the same placeholders.
        for (auto& [lang, table] : tables) {
            for (auto& [otherLang, other] : tables) {
                if (&other == &table) continue;
                for (auto& [key, text] : other.entries()) {
                    const std::string* mine = table.find(key);
                    if (!mine) {
                        fail("text/" + lang, "key \"" + key + "\" is missing (text/" + otherLang + " has it)");
                        continue;
                    }
                    std::vector<std::string> a, b;
                    eng::textPlaceholders(*mine, &a);
                    eng::textPlaceholders(text, &b);
                    std::sort(a.begin(), a.end());
                    std::sort(b.begin(), b.end());
                    auto list = [](const std::vector<std::string>& v) {
                        std::string out;
                        for (auto& x : v) out += "{" + x + "}";
                        return out.empty() ? std::string("none") : out;
                    };
                    if (a != b && lang < otherLang)
                        fail("text/" + lang, "\"" + key + "\" has placeholders " + list(a) + ", text/" + otherLang +
                                                 " has " + list(b));
                }
            }
            if (partial) continue;
            for (const char* key : eng::CodeTextKey::all())
                if (!table.has(key)) fail("text/" + lang, std::string("key \"") + key + "\" that the program shows is missing");
        }
    }

    // The ad platform's screens are templates in the program.
    void checkAdScreens() {
        for (auto& [path, text] : ads::detail::layoutDocuments()) {
            json doc = json::parse(text, nullptr, false);
            if (doc.is_discarded()) {
                fail(path, "not valid JSON");
                continue;
            }
            std::vector<std::string> errors;
            eng::Engine::validateTemplate(doc, path, &errors);
            for (auto& e : errors) problems.push_back(e);
            checkNode(doc, path, "", false);
        }
    }

    void checkComponent(const json& c, const json& node, const std::string& file, const std::string& here) {
        if (!c.is_object() || !c.contains("class") || !c["class"].is_string()) return;
        const eng::ClassInfo* ci = eng::Registry::get().find(c["class"]);
        if (!ci) return;  // reported by validation
        classesIn[file].insert(ci->name);
        json fields = c.value("fields", json::object());
        for (auto& f : ci->fields) {
            if (!f.reference) continue;
            if (!fields.contains(f.name) || fields[f.name].is_null())
                fail(file, here + ": reference " + ci->name + "." + f.name + " is not assigned");
        }
        // Picture-valued fields and animation pictures.
        for (auto& [k, v] : fields.items()) {
            if (v.is_string() && v.get<std::string>().size() > 4 &&
                v.get<std::string>().compare(v.get<std::string>().size() - 4, 4, ".svg") == 0)
                pictures.insert(v.get<std::string>());
        }
        if (ci->name == "Animator" && fields.contains("clip") && fields["clip"].contains("tracks")) {
            for (auto& t : fields["clip"]["tracks"])
                if (t.value("prop", "") == "picture" && t.contains("keys"))
                    for (auto& k : t["keys"])
                        if (k.is_array() && k.size() == 2 && k[1].is_string()) pictures.insert(k[1]);
        }
        if (ci->name == "Splash") {
            for (const char* k : {"secondsIN", "secondsOUT"})
                if (!fields.contains(k) || !fields[k].is_number() || fields[k].get<double>() <= 0)
                    fail(file, here + ": Splash." + k + " must be greater than 0");
        }
        if (ci->name == "StateLook") {
            if (!fields.contains("when") || !fields["when"].is_string())
                fail(file, here + ": StateLook.when must be given as a string");
            else if (std::string p = StateLook::problem(fields["when"]); !p.empty())
                fail(file, here + ": StateLook.when " + p);
            if (fields.contains("picture") && !node.contains("picture"))
                fail(file, here + ": StateLook.picture on an object that shows no picture");
        }
    }

    void checkFile(const fs::path& p) {
        std::string rel = fs::relative(p, root).replace_extension("").generic_string();
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        json doc = eng::parseJson(text.str(), &why);
        if (doc.is_discarded()) {
            fail(rel, why);
            return;
        }
        std::vector<std::string> errors;
        eng::Engine::validateTemplate(doc, rel, &errors);
        for (auto& e : errors) problems.push_back(e);
        bool stage = rel.rfind("GameScenes/", 0) == 0;
        std::string base = p.stem().string();
        if (doc.is_object() && doc.contains("objects")) {
            if (doc.value("name", "") != base) fail(rel, "scene name is not \"" + base + "\"");
            if (doc["objects"].is_array())
                for (auto& n : doc["objects"]) checkNode(n, rel, "", false);
        } else {
            if ((stage || rel.rfind("about/", 0) == 0) && doc.value("name", "") != base)
                fail(rel, "root object is not named \"" + base + "\"");
            checkNode(doc, rel, "", stage);
        }
    }

    int run() {
        loadTables();
        std::vector<fs::path> files;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().extension() == ".json" &&
                fs::relative(e.path(), root).begin()->string() != "text")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (auto& f : files) checkFile(f);
        if (!partial) checkAdScreens();
        if (!partial) completeness();
        relays();
        if (!cluesFile.empty()) checkClues();
        for (auto& pic : pictures)
            if (!fs::exists(root / pic)) fail(pic, "picture missing");
        for (auto& p : problems) std::cout << p << "\n";
        if (!problems.empty()) std::cout << problems.size() << " problem(s)\n";
        return problems.empty() ? 0 : 1;
    }

    // The puzzle list: each row names its lock stage, flag and clue pictures.
    void checkClues() {
        const std::string file = fs::path(cluesFile).filename().string();
        std::ifstream in(cluesFile);
        json doc = in ? json::parse(in, nullptr, false) : json();
        if (!in || doc.is_discarded() || !doc.is_object() || !doc.contains("puzzles") || !doc["puzzles"].is_array()) {
            fail(file, "cannot be read as {\"puzzles\": [...]}");
            return;
        }
        std::set<std::string> locks, flagsSeen;
        std::map<std::string, json> templates;
        auto stageTemplate = [&](const std::string& stage) -> const json* {
            if (!templates.count(stage)) {
                std::ifstream t(root / "GameScenes" / (stage + ".json"));
                templates[stage] = t ? json::parse(t, nullptr, false) : json();
            }
            const json& d = templates[stage];
            return d.is_object() ? &d : nullptr;
        };
        for (auto& row : doc["puzzles"]) {
            std::string name = row.is_object() ? row.value("puzzle", "") : "";
            std::string here = file + ": " + (name.empty() ? std::string("a puzzle without a name") : name);
            if (name.empty()) {
                problems.push_back(here);
                continue;
            }
            std::string lock = row.value("lock", "");
            if (!stageTemplate(lock)) problems.push_back(here + ": lock stage \"" + lock + "\" has no template");
            locks.insert(lock);
            std::string flag = row.value("flag", "");
            bool known = false;
            for (auto& f : Global::flags()) known = known || flag == f.name;
            if (!known) problems.push_back(here + ": no progress flag \"" + flag + "\"");
            else if (!flagsSeen.insert(flag).second)
                problems.push_back(here + ": flag \"" + flag + "\" is already another puzzle's");
            if (!row.contains("clues") || !row["clues"].is_array() || row["clues"].empty()) {
                problems.push_back(here + ": no clues");
                continue;
            }
            for (auto& clue : row["clues"]) {
                std::string stage = clue.is_object() ? clue.value("stage", "") : "";
                std::string view = clue.is_object() ? clue.value("view", "") : "";
                std::string at = here + ": clue " + stage + (view.empty() ? "" : "/" + view);
                const json* t = stageTemplate(stage);
                if (!t) {
                    problems.push_back(at + ": stage has no template");
                    continue;
                }
                const json* top = t;
                if (!view.empty()) {
                    top = findNamed(*t, view);
                    if (!top) {
                        problems.push_back(at + ": no zoom view \"" + view + "\" in the stage");
                        continue;
                    }
                    if (!top->value("blocks_taps", false)) {
                        problems.push_back(at + ": \"" + view + "\" is not a zoom view");
                        continue;
                    }
                }
                std::map<std::string, int> count;
                countNames(*t, &count);
                if (!view.empty() && count[view] > 1)
                    problems.push_back(at + ": the name \"" + view + "\" is not unique in the stage");
                if (!clue.contains("objects") || !clue["objects"].is_array() || clue["objects"].empty()) {
                    problems.push_back(at + ": no objects");
                    continue;
                }
                for (auto& o : clue["objects"]) {
                    std::string obj = o.is_string() ? o.get<std::string>() : "";
                    const json* node = findNamed(*top, obj);
                    if (!node) problems.push_back(at + ": no object \"" + obj + "\" in it");
                    else if (count[obj] > 1)
                        problems.push_back(at + ": the name \"" + obj + "\" is not unique in the stage");
                }
            }
        }
        for (auto& s : kPuzzleStages)
            if (!locks.count(s) && (!partial || fs::exists(root / "GameScenes" / (s + ".json"))))
                fail(file, "puzzle stage " + s + " is not listed");
    }

    // Each animation stage that exists carries its own relay from the table of moves.
    void relays() {
        for (auto& r : relayMoves()) {
            std::string file = std::string("GameScenes/") + r.stage;
            if (fs::exists(root / (file + ".json")) && !classesIn[file].count(r.cls))
                fail(file, std::string("the stage's relay ") + r.cls + " is not on it");
        }
    }

    void completeness() {
        // The stages of the table of moves.
        for (auto& s : stagesOfMoves())
            if (!fs::exists(root / "GameScenes" / (s + ".json"))) fail("GameScenes/" + s, "stage template missing");
        for (int n = 0; n <= 27; ++n) {
            if (!fs::exists(root / "icons" / ("icon" + std::to_string(n) + ".svg")))
                fail("icons/icon" + std::to_string(n) + ".svg", "item icon missing");
            if (!fs::exists(root / "about" / ("Item" + std::to_string(n) + ".json")))
                fail("about/Item" + std::to_string(n), "item view missing");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Checker c;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--partial") c.partial = true;
        else if (a == "--clues" && i + 1 < argc) c.cluesFile = argv[++i];
        else if (dir.empty() && a.rfind("--", 0) != 0) dir = a;
        else dir.clear(), i = argc;
    }
    if (dir.empty()) {
        std::cerr << "usage: content_check [--partial] [--clues FILE] ASSET_DIR\n";
        return 2;
    }
    c.root = dir;
    if (!fs::is_directory(c.root)) {
        std::cerr << "content_check: " << dir << " is not a folder\n";
        return 2;
    }
    return c.run();
}

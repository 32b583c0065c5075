// Clue order: replays a driver scenario (the walkthrough) command by command through
// the headless game, dumping after each, and proves for every puzzle of the puzzle list
// that each of its clue pictures was on screen before the puzzle's flag turned true,
// and that the flag turned true on the puzzle's own lock stage.
//   clue_order --game BINARY --clues FILE --assets DIR --script SCENARIO.play
// Exit 0 when every puzzle holds, 1 with one line per fault, 2 for bad usage.
//
// A clue counts as seen in a snapshot of the play scene showing the clue's stage, with
// no item view over it, its zoom view open (for a clue on the stage itself: no zoom
// view open), and every one of its objects visible.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "run_game.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Clue {
    std::string stage, view;
    std::vector<std::string> objects;
    std::string describe() const {
        std::string s = stage + (view.empty() ? "" : "/" + view) + " [";
        for (size_t i = 0; i < objects.size(); ++i) s += (i ? " " : "") + objects[i];
        return s + "]";
    }
};

struct Puzzle {
    std::string name, lock, flag;
    std::vector<Clue> clues;
};

// One snapshot after a command, with the scenario line that command came from.
struct Step {
    int line;
    json state;
};

bool readPuzzles(const std::string& file, std::vector<Puzzle>* out) {
    std::ifstream in(file);
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.contains("puzzles")) return false;
    for (auto& row : doc["puzzles"]) {
        Puzzle p{row.value("puzzle", ""), row.value("lock", ""), row.value("flag", ""), {}};
        for (auto& c : row.value("clues", json::array()))
            p.clues.push_back({c.value("stage", ""), c.value("view", ""),
                               c.value("objects", std::vector<std::string>{})});
        out->push_back(p);
    }
    return true;
}

// The zoom views (tap-blocking close-ups) of a stage template.
std::set<std::string> zoomViews(const fs::path& assets, const std::string& stage) {
    std::set<std::string> out;
    std::ifstream in(assets / "GameScenes" / (stage + ".json"));
    json doc = json::parse(in, nullptr, false);
    std::function<void(const json&)> walk = [&](const json& n) {
        if (!n.is_object() || !n.contains("children")) return;
        for (auto& c : n["children"]) {
            if (c.is_object() && c.value("blocks_taps", false)) out.insert(c.value("name", ""));
            walk(c);
        }
    };
    walk(doc);
    return out;
}

// Runs the scenario's launches one after another over one save folder, with a dump
// after every command. A dump clears the event lists, so it waits until the
// expectations that follow a command have read them; the script's own dumps stay
// where they are (and give states too), screenshots are left out.
bool replay(const std::string& game, const std::string& scenario, std::vector<Step>* steps, std::string* why) {
    std::ifstream in(scenario);
    if (!in) return *why = "cannot read " + scenario, false;
    std::vector<std::vector<std::pair<int, std::string>>> launches(1);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        size_t a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos || line[a] == '#') continue;
        std::string cmd = line.substr(a);
        if (cmd.rfind("--- launch", 0) == 0) {
            if (!launches.back().empty()) launches.emplace_back();
            continue;
        }
        if (cmd.rfind("screenshot", 0) == 0) continue;
        launches.back().push_back({n, cmd});
    }
    test_driver::TempDir work("clue_order");
    for (size_t l = 0; l < launches.size(); ++l) {
        std::string script;
        std::vector<int> dumps;  // the scenario line of each dump, in order
        auto& cmds = launches[l];
        for (size_t i = 0; i < cmds.size(); ++i) {
            script += cmds[i].second + "\n";
            bool isDump = cmds[i].second.rfind("dump", 0) == 0;
            bool expectNext = i + 1 < cmds.size() && cmds[i + 1].second.rfind("expect", 0) == 0;
            if (isDump) dumps.push_back(cmds[i].first);
            else if (!expectNext) script += "dump\n", dumps.push_back(cmds[i].first);
        }
        std::vector<json> states;
        int status = test_driver::runScript(game, script, work.path / "save", &states);
        for (size_t k = 0; k < states.size() && k < dumps.size(); ++k) steps->push_back({dumps[k], states[k]});
        if (status != 0) {
            *why = "the scenario failed after line " + std::to_string(states.empty() ? 0 : dumps[states.size() - 1]);
            return false;
        }
    }
    return true;
}

bool seen(const Clue& c, const json& s, const std::set<std::string>& views) {
    if (s.value("scene", "") != "GameScene" || s.value("stage", "") != c.stage || s.value("view", "") != c.stage)
        return false;
    if (!s.value("item_views", json::array()).empty()) return false;
    std::set<std::string> visible;
    for (auto& v : s.value("visible", json::array()))
        if (v.is_string()) visible.insert(v.get<std::string>());
    if (c.view.empty()) {
        for (auto& v : views)
            if (visible.count(v)) return false;
    } else if (!visible.count(c.view)) {
        return false;
    }
    for (auto& o : c.objects)
        if (!visible.count(o)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> opt;
    for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
    for (const char* k : {"--game", "--clues", "--assets", "--script"})
        if (!opt.count(k)) {
            std::cerr << "usage: clue_order --game BINARY --clues FILE --assets DIR --script SCENARIO.play\n";
            return 2;
        }
    std::vector<Puzzle> puzzles;
    if (!readPuzzles(opt["--clues"], &puzzles) || puzzles.empty()) {
        std::cerr << "clue_order: no puzzles in " << opt["--clues"] << "\n";
        return 2;
    }
    std::vector<Step> steps;
    std::string why;
    if (!replay(opt["--game"], opt["--script"], &steps, &why)) {
        std::cout << "FAILED: " << why << "\n";
        return 1;
    }
    std::string script = fs::path(opt["--script"]).filename().string();
    std::vector<std::string> faults;
    for (auto& p : puzzles) {
        // The first snapshot with the flag true.
        size_t solved = steps.size();
        for (size_t i = 0; i < steps.size() && solved == steps.size(); ++i)
            if (steps[i].state["flags"].value(p.flag, false)) solved = i;
        if (solved == steps.size()) {
            faults.push_back(p.name + ": flag " + p.flag + " never turns true in " + script);
            continue;
        }
        auto at = [&](size_t i) { return script + ":" + std::to_string(steps[i].line); };
        std::string stageThen = steps[solved].state.value("stage", "");
        std::string stageBefore = solved > 0 ? steps[solved - 1].state.value("stage", "") : "";
        if (stageThen != p.lock && stageBefore != p.lock)
            faults.push_back(p.name + ": flag " + p.flag + " turns true on " + stageThen + " at " + at(solved) +
                             ", not on the lock stage " + p.lock);
        for (auto& c : p.clues) {
            auto views = zoomViews(opt["--assets"], c.stage);
            size_t first = steps.size();
            for (size_t i = 0; i < steps.size() && first == steps.size(); ++i)
                if (seen(c, steps[i].state, views)) first = i;
            if (first == steps.size())
                faults.push_back(p.name + ": clue " + c.describe() + " is never on screen in " + script);
            else if (first >= solved)
                faults.push_back(p.name + ": clue " + c.describe() + " is first on screen at " + at(first) +
                                 ", after " + p.flag + " turned true at " + at(solved));
            else
                std::cout << p.name << ": clue " << c.describe() << " at " << at(first) << ", " << p.flag
                          << " at " << at(solved) << "\n";
        }
    }
    for (auto& f : faults) std::cout << "FAILED: " << f << "\n";
    std::cout << puzzles.size() << " puzzles, " << faults.size() << " fault(s)\n";
    return faults.empty() ? 0 : 1;
}

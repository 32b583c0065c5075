// The combine control of an item view, tapped without its other part selected (nothing
// selected, or another item), shows a cue and changes nothing else: no game state, no
// store, no sound; while it plays its arrows are on screen, and once it is over the
// frame is drawn exactly as before the tap.
//   combine_cue GAME_BINARY
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_game.h"

using nlohmann::json;

namespace {

struct Case {
    int view;            // the item whose view holds the control
    const char* target;  // the control
    int other;           // -1: nothing selected; else this item (not the part) is selected
};

const Case kCases[] = {
    {1, "Item1Manager.Useitem3", -1},   {1, "Item1Manager.Useitem3", 12},
    {12, "Item12Manager.Useitem14", -1}, {12, "Item12Manager.Useitem14", 17},
    {16, "Item16Manager.Useitem17", -1}, {16, "Item16Manager.Useitem17", 3},
};

// What the cue must leave alone.
const char* kState[] = {"scene", "stage", "view", "flags", "status", "positions", "selected", "num_answer",
                        "item_views", "store", "se_on", "bgm_on", "music_playing", "volume"};

bool has(const json& s, const std::string& name) {
    for (auto& v : s["visible"])
        if (v == name) return true;
    return false;
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: combine_cue GAME_BINARY\n";
        return 2;
    }
    int faults = 0;
    test_driver::TempDir work("combine_cue");
    for (const Case& c : kCases) {
        std::string name = "Item" + std::to_string(c.view) + " " +
                           (c.other < 0 ? "nothing selected" : "item " + std::to_string(c.other) + " selected");
        int mine = 0;
        auto fault = [&](const std::string& what) {
            std::cout << "FAILED: " << name << ": " << what << "\n";
            ++mine, ++faults;
        };
        auto before = work.path / "before.png", after = work.path / "after.png";
        std::string script = "wait 4.1\ntap TitleManager.PushStartButton\n";
        script += "call Item.OnGet(" + std::to_string(c.view) + ")\ntap About.OnClose\n";
        if (c.other >= 0) script += "call Item.OnGet(" + std::to_string(c.other) + ")\ntap About.OnClose\n";
        // The view opened from the bar (the second tap on a slot opens it and deselects).
        script += "tap slot 0\ntap slot 0\n";
        if (c.other >= 0) script += "tap slot 1\n";
        script += "dump\nscreenshot " + before.string() + "\ndump\n";
        script += "tap " + std::string(c.target) + "\nframes 2\ndump\n";
        script += "wait 2\ndump\nscreenshot " + after.string() + "\n";
        std::vector<json> s;
        std::filesystem::remove_all(work.path / "save");
        int status = test_driver::runScript(argv[1], script, work.path / "save", &s);
        if (status != 0 || s.size() != 4) {
            fault("the script did not run (exit " + std::to_string(status) + ")");
            continue;
        }
        const json &a = s[1], &playing = s[2], &over = s[3];
        if (a["item_views"] != json::array({"Item" + std::to_string(c.view)}) || a["selected"] != c.other)
            fault("set-up: view " + a["item_views"].dump() + ", selected " + a["selected"].dump());
        for (const json* t : {&playing, &over}) {
            const char* when = t == &playing ? "while the cue plays" : "after the cue";
            for (const char* k : kState)
                if ((*t)[k] != a[k]) fault(std::string(k) + " changed " + when + ": " + (*t)[k].dump());
            if (!(*t)["sounds"].empty() || !(*t)["music"].empty() || (*t)["stopped_se"] != 0)
                fault(std::string("sound ") + when + ": " + (*t)["sounds"].dump());
        }
        if (has(a, "nudge") || !has(playing, "nudge") || has(over, "nudge"))
            fault("the arrows are not shown just while the cue plays");
        if (over["visible"] != a["visible"]) fault("the objects on view differ after the cue");
        std::string pa = readAll(before), pb = readAll(after);
        if (pa.empty() || pa != pb) fault("the frame after the cue is not the frame before it");
        if (mine == 0) std::cout << name << ": cue shown, nothing changed\n";
    }
    return faults ? 1 : 0;
}

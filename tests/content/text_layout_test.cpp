// Every text of both tables, drawn with the game's renderer and fonts at the size of
// each label that shows it, must fit its label: no more lines than its height holds,
// no line (and no word) wider than it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ads/screens.h"
#include "engine/texts.h"
#include "platform/headless/headless_platform.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Keys the code puts into a label that a template gives another key: the label's key.
const std::map<std::string, std::string> kCodeKeysShownIn = {
    {"settings.off", "settings.on"},
    {"ads.reward_earned", "ads.reward_in"},
};

// One place where a text is shown: the box it has to fit, the size it is drawn at and the values
// for its placeholders.
struct Label {
    std::string where;  // file and object path
    std::string key;
    float w, h, size;
    eng::TextArgs args;
};

// Walks a template depth first and adds a Label for each node with a string text_key. A node
// without a four-number rect takes the size of its nearest ancestor that has one, or the whole
// logical screen.
void collect(const json& n, const std::string& where, float parentW, float parentH, std::vector<Label>& out) {
    if (!n.is_object()) return;
    float w = parentW, h = parentH;
    if (n.contains("rect") && n["rect"].is_array() && n["rect"].size() == 4) {
        w = n["rect"][2].get<float>();
        h = n["rect"][3].get<float>();
    }
    std::string here = where + "/" + n.value("name", "");
    if (n.contains("text_key") && n["text_key"].is_string()) {
        // A node without text_size is measured at 32.
        Label l{here, n["text_key"], w, h, n.value("text_size", 32.0f), {}};
        // A string argument is used as it is; other values become their JSON text, so the number 3
        // turns into "3".
        if (n.contains("text_args") && n["text_args"].is_object())
            for (auto& [k, v] : n["text_args"].items()) l.args.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
        out.push_back(l);
    }
    if (n.contains("children") && n["children"].is_array())
        for (auto& c : n["children"]) collect(c, here, w, h, out);
}

// Gathers labels from two sources: the JSON files under the assets folder and the layout documents
// that the ads code holds as strings.
std::vector<Label> allLabels(const fs::path& assets) {
    std::vector<Label> out;
    auto take = [&](const json& doc, const std::string& name) {
        // A document with "objects" is a list of root nodes; otherwise the document is itself the
        // one root.
        if (doc.is_object() && doc.contains("objects"))
            for (auto& o : doc["objects"]) collect(o, name, eng::kLogicalWidth, eng::kLogicalHeight, out);
        else
            collect(doc, name, eng::kLogicalWidth, eng::kLogicalHeight, out);
    };
    for (auto& e : fs::recursive_directory_iterator(assets)) {
        if (!e.is_regular_file() || e.path().extension() != ".json") continue;
        std::string rel = fs::relative(e.path(), assets).generic_string();
        // Files under text/ are the tables being checked, not layouts.
        if (rel.rfind("text/", 0) == 0) continue;
        std::ifstream in(e.path());
        take(json::parse(in), rel);
    }
    for (auto& [name, doc] : ads::detail::layoutDocuments()) take(json::parse(doc), name);
    return out;
}

// The bytes must be read as unsigned, or those above 0x7f could compare as negative. Continuation
// bytes end at 0xbf, so only a lead byte can reach 0xe3: "é" (c3 a9) gives false, "あ" (e3 81 82)
// gives true.
bool hasCjk(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0xe3) return true;  // lead bytes of U+3000 and up
    return false;
}

class TextLayout : public ::testing::Test {
protected:
    // Must stay declared before r, which is initialised from it.
    plat::HeadlessPlatform platform{GE_ASSET_DIR, "en"};
    eng::Renderer& r = platform.renderer();
};

TEST_F(TextLayout, EveryTextFitsEveryLabelThatShowsItInBothLanguages) {
    std::vector<Label> labels = allLabels(GE_ASSET_DIR);
    ASSERT_FALSE(labels.empty());
    // Where each key is shown, the code's own keys included.
    std::map<std::string, std::vector<Label>> byKey;
    for (auto& l : labels) byKey[l.key].push_back(l);
    // Each such key gets a copy of its host's labels, with their box, size and arguments. Adding
    // byKey[key] during the loop over byKey[host] is fine, because a map insertion leaves
    // references to other entries valid.
    for (auto& [key, host] : kCodeKeysShownIn) {
        for (Label l : byKey[host]) {
            l.key = key;
            byKey[key].push_back(l);
        }
    }

    for (const char* lang : {"en", "ja"}) {
        eng::TextTable table;
        std::string err;
        ASSERT_TRUE(table.load(std::string(GE_ASSET_DIR) + "/text/" + lang + ".json", &err)) << err;
        for (auto& [key, pattern] : table.entries()) {
            auto shown = byKey.find(key);
            if (shown == byKey.end()) {
                // A key found on no label is a failure, so a new text shown only from code needs
                // an entry in kCodeKeysShownIn.
                ADD_FAILURE() << "text/" << lang << ": \"" << key << "\" is on no label, so nothing checks its size";
                continue;
            }
            for (auto& l : shown->second) {
                std::string text = eng::formatText(pattern, l.args);
                float w = 0, h = 0;
                r.measureText(text, l.size, l.w, &w, &h);
                // A height of 0 would pass the upper bound below, so an empty result is caught
                // here.
                EXPECT_GT(h, 0) << lang << " " << key << " at " << l.where << ": nothing drawn";
                EXPECT_LE(h, l.h) << lang << " " << key << " at " << l.where << ": \"" << text << "\" needs " << h
                                  << " px of height, the label has " << l.h << " (" << l.w << " wide, size "
                                  << l.size << ")";
                EXPECT_LE(w, l.w) << lang << " " << key << " at " << l.where << ": a line is " << w
                                  << " px wide, the label " << l.w;
                // A word is never cut: each one fits a line by itself.
                std::istringstream words(text);
                for (std::string word; words >> word;) {
                    if (hasCjk(word)) continue;  // Japanese breaks between characters anyway
                    float ww = 0, wh = 0;
                    // The word is measured alone, with 0 in place of the label's width, and its
                    // own width is then compared with the label.
                    r.measureText(word, l.size, 0, &ww, &wh);
                    EXPECT_LE(ww, l.w) << lang << " " << key << " at " << l.where << ": the word \"" << word
                                       << "\" is wider than the label";
                }
            }
        }
    }
}

}  // namespace

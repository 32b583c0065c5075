/*
 * Builds a table of texts from JSON, fills in placeholders and keeps the list of keys that code
 * registers. Loading reads the whole file and passes its text on to parsing, which checks each
 * entry's braces and replaces the table only when all entries have passed. Formatting is separate
 * and more lenient: it copies braces it cannot resolve instead of refusing them.
 */
#include "engine/texts.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace eng {

using nlohmann::json;

namespace {
// The list is built on first use, because CodeTextKey objects at namespace scope in other source
// files may be constructed before a plain static here would be.
std::vector<const char*>& codeKeys() {
    static std::vector<const char*> keys;
    return keys;
}
}  // namespace

bool TextTable::load(const std::string& file, std::string* error) {
    texts_.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = file + ": no such text table";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), file, error);
}

bool TextTable::parse(const std::string& text, const std::string& name, std::string* error) {
    texts_.clear();
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        *error = name + ": not valid JSON";
        return false;
    }
    if (!doc.is_object()) {
        *error = name + ": a text table must be a JSON object of \"key\": \"text\"";
        return false;
    }
    // Entries collect here first, so an error in a later entry leaves the table empty rather than
    // half filled.
    std::map<std::string, std::string> out;
    for (auto& [k, v] : doc.items()) {
        if (k.empty()) {
            *error = name + ": an empty key";
            return false;
        }
        if (!v.is_string()) {
            *error = name + ": \"" + k + "\" must be a string";
            return false;
        }
        std::vector<std::string> names;
        std::string why;
        if (!textPlaceholders(v.get<std::string>(), &names, &why)) {
            *error = name + ": \"" + k + "\": " + why;
            return false;
        }
        out[k] = v.get<std::string>();
    }
    texts_ = std::move(out);
    return true;
}

// The pointer leads into the map, so it must not be kept across another load or parse, which
// clears the entries.
const std::string* TextTable::find(const std::string& key) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? nullptr : &it->second;
}

std::string textLanguageFor(const std::string& systemLanguage) { return systemLanguage == "ja" ? "ja" : "en"; }

std::string formatText(const std::string& pattern, const TextArgs& args) {
    std::string out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{') {
            size_t close = pattern.find('}', i + 1);
            if (close != std::string::npos) {
                std::string name = pattern.substr(i + 1, close - i - 1);
                const std::string* value = nullptr;
                // The loop does not stop at a match, so with duplicate names the last argument
                // wins.
                for (auto& [k, v] : args)
                    if (k == name) value = &v;
                if (value) {
                    out += *value;
                    // Jumping past the '}' means an inserted value is not scanned again; braces
                    // inside an argument stay literal.
                    i = close;
                    continue;
                }
            }
        }
        out += pattern[i];
    }
    return out;
}

bool textPlaceholders(const std::string& text, std::vector<std::string>* names, std::string* error) {
    names->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}') {
            if (error) *error = "a '}' without its '{'";
            return false;
        }
        if (text[i] != '{') continue;
        // Looking for either brace catches nesting: "{a{b}" stops at the second '{' and is
        // refused.
        size_t close = text.find_first_of("{}", i + 1);
        if (close == std::string::npos || text[close] != '}') {
            if (error) *error = "a '{' without its '}'";
            return false;
        }
        if (close == i + 1) {
            if (error) *error = "an empty placeholder {}";
            return false;
        }
        names->push_back(text.substr(i + 1, close - i - 1));
        i = close;
    }
    return true;
}

CodeTextKey::CodeTextKey(const char* key) : key_(key) { codeKeys().push_back(key); }

const std::vector<const char*>& CodeTextKey::all() { return codeKeys(); }

}  // namespace eng

// The texts players read, one table per language: assets/text/<lang>.json holds
// {"key": "text", ...}. Templates name a key ("text_key"), code asks the engine for
// one; a text may hold placeholders like {n}, filled in from named arguments.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace eng {

using TextArgs = std::vector<std::pair<std::string, std::string>>;

class TextTable {
public:
    // Reads a table file. False with *error set (the table is then left empty) when the
    // file is missing, is not JSON, or holds anything but non-empty keys with string
    // values or a placeholder that is not closed.
    bool load(const std::string& file, std::string* error);
    // The same from a document's text (tests, tools).
    bool parse(const std::string& text, const std::string& name, std::string* error);

    const std::string* find(const std::string& key) const;
    bool has(const std::string& key) const { return find(key) != nullptr; }
    bool empty() const { return texts_.empty(); }
    const std::map<std::string, std::string>& entries() const { return texts_; }

private:
    std::map<std::string, std::string> texts_;
};

// The language of the texts for a system language: Japanese for "ja", else English.
std::string textLanguageFor(const std::string& systemLanguage);

// Replaces each {name} of `pattern` by its argument; a placeholder without one stays
// as written, so a mistake shows on screen instead of vanishing.
std::string formatText(const std::string& pattern, const TextArgs& args);

// The placeholder names of a text, in order of appearance, e.g. {"n", "count"}.
// False with *error when a brace is not closed or a name is empty.
bool textPlaceholders(const std::string& text, std::vector<std::string>* names, std::string* error = nullptr);

// A key that code (not a template) shows. Declared at namespace scope, each registers
// itself, so the content check can find every key the program needs.
class CodeTextKey {
public:
    explicit CodeTextKey(const char* key);
    const char* key() const { return key_; }
    operator std::string() const { return key_; }
    static const std::vector<const char*>& all();

private:
    const char* key_;
};

}  // namespace eng

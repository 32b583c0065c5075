// Templates and scene files as typed nodes. A file is read, checked and turned into
// nodes once, when it is first loaded; building objects, prefetching pictures and the
// game's stage graph all read these nodes, never the JSON keys (the format is
// documented at the top of template.cpp).
#pragma once
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/texts.h"
#include "engine/ui.h"

namespace eng {

struct ClassInfo;
struct Template;

// How deep a JSON document (a template, a driver argument) may nest, and how deep
// objects of a template may nest: deeper ones are refused with an error rather than
// walked (each level is a stack frame somewhere).
constexpr int kMaxNesting = 64;

// Parses JSON text; discarded with *error set when it is not JSON or nests deeper
// than kMaxNesting (then *tooDeep is set too, when given).
nlohmann::json parseJson(const std::string& text, std::string* error, bool* tooDeep = nullptr);

// A component a node creates: its class and its field values as written (fields are
// converted when the object is built, since object paths need the built tree).
struct ComponentEntry {
    const ClassInfo* cls = nullptr;
    const nlohmann::json* fields = nullptr;  // into the template's document; null: none
};

struct TemplateNode {
    std::string name;  // "" when the file gives none
    bool named = false;
    // Placement (also on a node that places another template).
    std::optional<std::string> tag;
    std::optional<bool> active;
    std::optional<Rect> rect;
    std::optional<Vec2> scale;
    std::optional<float> rotation, alpha;
    std::optional<int> layer;
    // An Image when any of these is given.
    std::optional<std::string> picture;
    std::optional<Color> color, fill;
    // A Text when either is given.
    std::optional<std::string> text;
    std::string textKey;  // "" for none
    TextArgs textArgs;
    std::optional<float> textSize;
    std::optional<Color> textColor;
    std::optional<TextAlign> align;
    // A Control when any binding or blocks_taps is given.
    Binding tap, down, up;
    std::optional<bool> blocksTaps;
    Binding change;  // the Slider's
    std::vector<ComponentEntry> components;
    std::vector<TemplateNode> children;
    // A node that places another template ("template": "Parts/knob").
    std::string templatePath;               // "" for an ordinary node
    std::shared_ptr<const Template> placed;  // null when only checked statically

    bool placesTemplate() const { return !templatePath.empty(); }
    bool control() const { return !tap.empty() || !down.empty() || !up.empty() || blocksTaps; }
    // The node whose contents are built here: the placed template's root, or this.
    const TemplateNode* contents() const;
    // The name the built object will have: its own, else that of the template it places.
    std::string builtName() const;
    // Every binding of the node (tap, down, up), with its key.
    template <class F>
    void forEachBinding(F&& f) const {
        if (!tap.empty()) f("tap", tap);
        if (!down.empty()) f("down", down);
        if (!up.empty()) f("up", up);
    }
};

// A parsed, validated template or scene file.
struct Template {
    std::string path;                          // resource path, "GameScenes/scene2"
    bool scene = false;                        // a scene file: {"name": ..., "objects": [...]}
    std::string sceneName;                     // a scene file's "name" ("" when none)
    std::shared_ptr<const nlohmann::json> doc;  // the document the nodes point into
    TemplateNode root;                         // a template's root
    std::vector<TemplateNode> objects;         // a scene file's roots
};

// Where a template's nested templates come from while it is parsed: null with *err
// set when one cannot be had. Without one (a static check), paths into nested
// templates are taken on trust.
using IncludeFn = std::function<std::shared_ptr<const Template>(const std::string& resPath, std::string* err)>;

// Checks a document and turns it into nodes: keys, classes, fields, handlers, text
// keys (when `texts` is given), and that every object path names an object of the
// file. Null when anything is wrong; every problem goes to *errors, in file order,
// each as "<resPath>: <where>: <what>".
std::shared_ptr<const Template> parseTemplate(std::shared_ptr<const nlohmann::json> doc, const std::string& resPath,
                                              std::vector<std::string>* errors, const IncludeFn& include = nullptr,
                                              const TextTable* texts = nullptr);

}  // namespace eng

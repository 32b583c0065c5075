// Templates and scene files: loading by resource path, validation at load, field
// assignment by name, instantiation.
#include <nlohmann/json.hpp>

#include "engine_fixture.h"
#include "engine/ui.h"

namespace enginetest {

// Holds one field of every kind the registry converts.
class Fields : public eng::Component {
public:
    // Reference fields are written in JSON as paths from the object that holds the component: "."
    // is that object itself and "later/inner" is a grandchild. In a scene file the path starts at
    // a root's name instead.
    eng::ObjRef target;
    eng::CompRef<Probe> probe;
    // The defaults differ from what the good document assigns, so a field that was skipped shows
    // up in either direction: a missed assignment leaves -1 or "default", and a refused value must
    // leave the default in place.
    std::string s = "default";
    int i = -1;
    float f = -1;
    bool b = false;
    eng::Picture pic;
    eng::Color col{0, 0, 0, 0};
    std::vector<eng::ObjRef> targets;
    std::vector<eng::CompRef<Probe>> probes;
    std::vector<int> ints;
    std::vector<std::string> words;
    std::vector<eng::Color> colours;
    eng::TextAlign align = eng::TextAlign::Center;

    // What onCreate saw: fields are assigned before any creation step runs.
    std::string targetAtCreate;
    // Copies the path as text during creation because looking at target after make() could not
    // tell when it was set. "null" stands for a reference that was still empty at that moment.
    void onCreate() override { targetAtCreate = target ? target->pathFromRoot() : "null"; }
};

// The strings are the keys a document may use under "fields", and errors name them as "Fields.i"
// and so on. A member without a line here cannot be set from JSON, as a key the class has not
// registered makes the load fail.
ENG_REGISTER(Fields, c) {
    c.field("target", &Fields::target);
    c.field("probe", &Fields::probe);
    c.field("s", &Fields::s);
    c.field("i", &Fields::i);
    c.field("f", &Fields::f);
    c.field("b", &Fields::b);
    c.field("pic", &Fields::pic);
    c.field("col", &Fields::col);
    c.field("targets", &Fields::targets);
    c.field("probes", &Fields::probes);
    c.field("ints", &Fields::ints);
    c.field("words", &Fields::words);
    c.field("colours", &Fields::colours);
    c.field("align", &Fields::align);
}

namespace {

using eng::Object;
using Strings = std::vector<std::string>;

using TemplateTest = EngineTest;

// The Fields component sits on the parent and refers to children listed after it, the deepest one
// last. The whole instance therefore has to exist before references are resolved, and they have to
// be resolved before the first onCreate.
TEST_F(TemplateTest, FieldsOfEveryKindAreAssignedByNameBeforeCreation) {
    Object* o = make("GameScenes/kinds", R"json({
      "name": "kinds",
      "components": [{ "class": "Fields", "fields": {
          "target": "later/inner",
          "probe": "p1",
          "s": "text", "i": -42, "f": 2.5, "b": true,
          "pic": "art/a.svg", "col": "#ff800040",
          "targets": [".", "p1", "later/inner", null],
          "probes": ["p1", "p2"],
          "ints": [3, 1, 2],
          "words": ["a", ""],
          "colours": [[1, 0, 0], "#00ff00"], "align": "right" } }],
      "children": [
        { "name": "p1", "components": [{ "class": "Probe", "fields": { "label": "one" } }] },
        { "name": "p2", "components": [{ "class": "Probe", "fields": { "label": "two" } }] },
        { "name": "later", "children": [{ "name": "inner" }] }
      ]
    })json");
    ASSERT_TRUE(o);
    EXPECT_TRUE(errors.empty()) << allErrors();
    auto* f = o->getComponent<Fields>();
    ASSERT_TRUE(f);
    // The leading "stage" is the root that make() places the instance under; pathFromRoot starts
    // there and not at the template's own root.
    EXPECT_EQ(f->targetAtCreate, "stage/kinds/later/inner");
    EXPECT_EQ(f->target.get(), o->findChild("later/inner"));
    ASSERT_TRUE(f->probe);
    EXPECT_EQ(f->probe->label, "one");
    EXPECT_EQ(f->s, "text");
    EXPECT_EQ(f->i, -42);
    EXPECT_FLOAT_EQ(f->f, 2.5f);
    EXPECT_TRUE(f->b);
    EXPECT_EQ(f->pic.path, "art/a.svg");
    EXPECT_FLOAT_EQ(f->col.r, 1);
    // Hex digits are read in pairs as red, green, blue, alpha and divided by 255: in "#ff800040"
    // green is 0x80 = 128, about 0.502, and alpha is 0x40 = 64, about 0.251.
    EXPECT_NEAR(f->col.g, 128 / 255.f, 1e-6);
    EXPECT_FLOAT_EQ(f->col.b, 0);
    EXPECT_NEAR(f->col.a, 64 / 255.f, 1e-6);
    ASSERT_EQ(f->targets.size(), 4u);
    EXPECT_EQ(f->targets[0].get(), o);
    EXPECT_EQ(f->targets[1].get(), o->findChild("p1"));
    EXPECT_EQ(f->targets[2].get(), o->findChild("later/inner"));
    // A null element keeps its place as an empty reference, so the list has four entries and later
    // indexes do not shift.
    EXPECT_FALSE(f->targets[3]);
    ASSERT_EQ(f->probes.size(), 2u);
    EXPECT_EQ(f->probes[1]->label, "two");
    // Arrays keep the order of the document; 3, 1, 2 would expose any sorting.
    EXPECT_EQ(f->ints, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(f->words, (Strings{"a", ""}));
    ASSERT_EQ(f->colours.size(), 2u);
    EXPECT_FLOAT_EQ(f->colours[0].r, 1);
    // A colour array of three numbers leaves alpha out and gets 1, not the 0 that the single col
    // field starts with.
    EXPECT_FLOAT_EQ(f->colours[0].a, 1);
    EXPECT_FLOAT_EQ(f->colours[1].g, 1);
    EXPECT_EQ(f->align, eng::TextAlign::Right);
    EXPECT_FLOAT_EQ(f->colours[1].r, 0);
}

// A value of the wrong kind is reported with the file and the field, and the field
// keeps its default; nothing throws.
TEST_F(TemplateTest, BadFieldValuesAreReportedWithFileAndField) {
    struct Case { const char* field; const char* value; };
    // Each value is pasted into the document as raw JSON, so "7" in quotes is a string while 1.5
    // is a number. 10000000000 is a whole number but above 2147483647, the largest 32-bit int. The
    // bad colours all have six characters after the '#', so a length check alone would let them
    // through; a leading "0x", blank or minus sign is also something strtol-style parsing would
    // accept.
    const Case cases[] = {
        {"i", R"json("7")json"}, {"i", "1.5"}, {"i", "10000000000"}, {"f", R"json("x")json"}, {"b", "1"},
        {"s", "4"}, {"pic", "[]"}, {"col", R"json("#12345g")json"}, {"col", R"json("#0x1234")json"},
        {"col", R"json("# 12345")json"}, {"col", R"json("#-12345")json"}, {"col", "[1, 2]"}, {"col", R"json([1, "a", 0])json"},
        {"ints", "5"}, {"ints", R"json([1, "x"])json"}, {"words", R"json(["a", 1])json"}, {"target", "5"},
        {"probe", R"json("plain")json"},  // names an object without a Probe
        {"align", R"json("middle")json"}, {"align", "1"},
    };
    // The counter gives each case its own path (GameScenes/bad0, GameScenes/bad1, ...), since this
    // loop keeps one engine and a cached template would hide the next document.
    int n = 0;
    for (auto& c : cases) {
        errors.clear();
        std::string res = "GameScenes/bad" + std::to_string(n++);
        // For the pair i and 1.5 the fields object becomes { "i": 1.5 }. The child "plain" is
        // there for the probe case, whose path must lead to a real object that merely has no
        // Probe.
        std::string doc = std::string(R"json({ "name": "bad", "children": [{ "name": "plain" }],
            "components": [{ "class": "Fields", "fields": { ")json") + c.field + "\": " + c.value + " } }] }";
        write(res, doc);
        std::string err;
        auto t = engine->loadTemplate(res, &err);
        // A wrong value may be refused at load, which leaves t null, or only when the instance is
        // built. The test accepts both.
        Object* o = t ? engine->instantiate(*t, engine->createRoot("r")) : nullptr;
        // Load errors arrive in err and later ones in the fixture's log, so the two are joined and
        // searched as one text.
        std::string all = err + "\n" + allErrors();
        EXPECT_NE(all.find(res), std::string::npos) << c.field << " = " << c.value << ":\n" << all;
        EXPECT_NE(all.find(std::string("Fields.") + c.field), std::string::npos) << c.field << " = " << c.value << ":\n" << all;
        // With no instance there are no fields to inspect; the defaults are checked only where the
        // object was built in spite of the bad value.
        if (!o) continue;
        auto* f = o->getComponent<Fields>();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->i, -1) << c.value;
        // A colour of three parts would bring alpha 1, so an alpha still at 0 shows that [1, "a",
        // 0] was not taken in part.
        EXPECT_FLOAT_EQ(f->col.a, 0) << c.value;
        // An array is taken whole or not at all: [1, "x"] must not leave the 1 behind.
        EXPECT_TRUE(f->ints.empty()) << c.value;
    }
}

// Each document is rejected at load; the error names the file and the offending name.
TEST_F(TemplateTest, ContentMistakesAreRejectedAtLoad) {
    // name is the text the error has to contain. It is often the offending name, but for some
    // cases a phrase of the message, such as "no Probe" or "JSON object".
    struct Case { const char* what; const char* doc; const char* name; };
    // Every document here is stored as GameScenes/bad, which is why naming that path as a nested
    // template is a cycle. Some cases differ from valid content by one detail: "x" exists but only
    // as "a/x", since a path is not searched for at deeper levels, and the scene's Probe exists
    // but on a root called Manager. Malformed children appear with and without a reference beside
    // them, because a path lookup has to get past them as well.
    const Case cases[] = {
        {"unknown class", R"json({ "name": "t", "components": [{ "class": "Nope" }] })json", "Nope"},
        {"unknown field", R"json({ "name": "t", "components": [{ "class": "Probe", "fields": { "lable": "x" } }] })json", "Probe.lable"},
        {"unknown tap handler", R"json({ "name": "t", "tap": "Probe.Tapp" })json", "Probe.Tapp"},
        {"unknown tap class", R"json({ "name": "t", "tap": "Ghost.Tap" })json", "Ghost"},
        {"unknown press handler", R"json({ "name": "t", "children": [{ "name": "k", "down": "Probe.Press" }] })json", "Probe.Press"},
        {"unknown release handler", R"json({ "name": "t", "up": "Probe.Release" })json", "Probe.Release"},
        {"tap not Class.Handler", R"json({ "name": "t", "tap": "Tap" })json", "Tap"},
        {"tap without a handler name", R"json({ "name": "t", "tap": "Probe." })json", "Probe."},
        {"unclosed argument", R"json({ "name": "t", "tap": "Probe.Num(3" })json", "Probe.Num(3"},
        {"argument to a handler without one", R"json({ "name": "t", "tap": "Probe.Tap(3)" })json", "Probe.Tap"},
        {"missing argument", R"json({ "name": "t", "tap": "Probe.Num" })json", "Probe.Num"},
        {"int argument not a number", R"json({ "name": "t", "tap": "Probe.Num(x)" })json", "Probe.Num"},
        {"int argument out of range", R"json({ "name": "t", "tap": "Probe.Num(99999999999)" })json", "Probe.Num"},
        {"tap to a component on no parent", R"json({ "name": "t", "children": [{ "name": "k", "tap": "Probe.Tap" }] })json", "no Probe"},
        {"animation event to a component on no parent", R"json({ "name": "t", "components": [{ "class": "Animator", "fields": { "clip":
            { "length": 1, "events": [{ "time": 1, "call": "Probe.Tap" }] } } }] })json", "no Probe"},
        {"scene control to a root not named like its class", R"json({ "name": "S", "objects": [
            { "name": "Manager", "components": [{ "class": "Probe" }] }, { "name": "b", "tap": "Probe.Tap" }] })json", "no Probe"},
        {"object argument names no object", R"json({ "name": "t", "tap": "Probe.Pick(nobody)" })json", "nobody"},
        {"reference to no object", R"json({ "name": "t", "components": [{ "class": "Fields", "fields": { "target": "kid/missing" } }],
            "children": [{ "name": "kid" }] })json", "kid/missing"},
        {"reference in an array to no object", R"json({ "name": "t", "components": [{ "class": "Fields", "fields": { "targets": [".", "gone"] } }] })json", "gone"},
        {"reference into another root's children", R"json({ "name": "t", "children": [{ "name": "a", "children": [{ "name": "x" }] }],
            "components": [{ "class": "Fields", "fields": { "target": "x" } }] })json", "\"x\""},
        {"unknown key", R"json({ "name": "t", "colour": "#fff" })json", "colour"},
        {"unknown component key", R"json({ "name": "t", "components": [{ "class": "Probe", "field": {} }] })json", "field"},
        {"bad rect", R"json({ "name": "t", "children": [{ "name": "r", "rect": [0, 0, 10] }] })json", "rect"},
        {"name not a string", R"json({ "name": 5, "children": [] })json", "name"},
        {"child not an object, with a reference", R"json({ "name": "t", "children": [3],
            "components": [{ "class": "Fields", "fields": { "target": "a" } }] })json", "\"a\""},
        {"children name not a string with a reference", R"json({ "name": "t", "children": [{ "name": [1] }],
            "components": [{ "class": "Fields", "fields": { "target": "a" } }] })json", "\"a\""},
        {"children name not a string", R"json({ "name": "t", "children": [{ "name": [1] }] })json", "\"name\" must be a string"},
        {"child not an object", R"json({ "name": "t", "children": [3] })json", "JSON object"},
        {"blocks_taps not a flag", R"json({ "name": "t", "blocks_taps": "yes" })json", "blocks_taps"},
        {"active not a flag", R"json({ "name": "t", "active": "no" })json", "active"},
        {"animation event unknown handler", R"json({ "name": "t", "components": [{ "class": "Animator", "fields": { "clip":
            { "length": 1, "events": [{ "time": 1, "call": "Probe.Finish" }] } } }] })json", "Probe.Finish"},
        {"animation track to no object", R"json({ "name": "t", "components": [{ "class": "Animator", "fields": { "clip":
            { "length": 1, "tracks": [{ "path": "door", "prop": "x", "keys": [[0, 1]] }] } } }] })json", "door"},
        {"animation with a bad length", R"json({ "name": "t", "components": [{ "class": "Animator", "fields": { "clip":
            { "length": "long" } } }] })json", "length"},
        {"tap beside a nested template", R"json({ "name": "t", "children": [{ "template": "Parts/plain", "tap": "Probe.Tap" }] })json", "tap"},
        {"missing nested template", R"json({ "name": "t", "children": [{ "template": "Parts/none" }] })json", "Parts/none"},
        {"template including itself", R"json({ "name": "t", "children": [{ "template": "GameScenes/bad" }] })json", "GameScenes/bad"},
        {"template cycle through another", R"json({ "name": "t", "children": [{ "template": "Parts/loop" }] })json", "Parts/loop"},
        {"path into a nested template that names nothing", R"json({ "name": "t", "children": [{ "template": "Parts/plain", "name": "p" }],
            "components": [{ "class": "Fields", "fields": { "target": "p/nothing" } }] })json", "p/nothing"},
        {"a scene placed as a template", R"json({ "name": "t", "children": [{ "template": "scenes/S" }] })json", "scenes/S"},
        {"scene with a bad name", R"json({ "name": 1, "objects": [] })json", "name"},
        {"not JSON", R"json({ "name": "t", )json", "JSON"},
    };
    // These files have to exist and load by themselves where they can, so that the cases using
    // them fail for their own reason and not as missing files. Parts/loop closes the longer cycle:
    // GameScenes/bad, Parts/loop, GameScenes/bad.
    write("Parts/plain", R"json({ "name": "plain" })json");
    write("Parts/loop", R"json({ "name": "loop", "children": [{ "template": "GameScenes/bad" }] })json");
    write("scenes/S", R"json({ "name": "S", "objects": [] })json");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine each time: loaded templates are cached.
        engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{root.string(), (root / "p.db").string()});
        // Only the engine is replaced. The files under root stay, so the parts written before the
        // loop serve each case while this one path is overwritten.
        write("GameScenes/bad", c.doc);
        std::string err;
        std::shared_ptr<const eng::Template> t;
        // nlohmann::json throws on malformed text and on wrong type conversions. Those exceptions
        // must end inside loadTemplate, which reports through a null result and err.
        EXPECT_NO_THROW(t = engine->loadTemplate("GameScenes/bad", &err));
        EXPECT_FALSE(t) << "accepted";
        EXPECT_NE(err.find("GameScenes/bad"), std::string::npos) << err;
        EXPECT_NE(err.find(c.name), std::string::npos) << err;
    }
    std::string err;
    // A path with no file behind it fails in the same way as a bad document: a null result and an
    // error that names the path.
    EXPECT_FALSE(engine->loadTemplate("GameScenes/absent", &err));
    EXPECT_NE(err.find("GameScenes/absent"), std::string::npos) << err;
    // Failed loads leave nothing behind: the same engine loads good templates, and a
    // fixed file loads once corrected.
    EXPECT_TRUE(engine->loadTemplate("Parts/plain", &err)) << err;
    // The engine is still the one from the last case, where this very path failed to parse.
    // Loading it now shows that a failure is not cached the way a success is.
    write("GameScenes/bad", R"json({ "name": "t", "children": [{ "template": "Parts/plain" }] })json");
    auto fixed = engine->loadTemplate("GameScenes/bad", &err);
    ASSERT_TRUE(fixed) << err;
    Object* o = engine->instantiate(*fixed, engine->createRoot("r"));
    ASSERT_TRUE(o);
    // The child entry gives no name of its own, so the object is found by the one its template
    // brings.
    EXPECT_TRUE(o->findChild("plain"));
}

// Nesting is bounded: a file nested deeper than the limit is refused with an error
// naming it, rather than walked until the stack runs out; one well inside it builds.
TEST_F(TemplateTest, DeepNestingIsRefusedWithAnError) {
    // Wraps leaf in depth objects called "n": nested(2, X) gives an "n" whose only child is an "n"
    // whose only child is X. Both loops must run the same number of times or the brackets do not
    // balance.
    auto nested = [](int depth, const std::string& leaf) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += R"json({ "name": "n", "children": [)json";
        s += leaf;
        for (int i = 0; i < depth; ++i) s += "] }";
        return s;
    };
    struct Case { const char* what; std::string doc; bool accepted; };
    // The refused cases show that depth counts everywhere, not just along "children": bare
    // brackets and the value of a "note" count too. The unclosed one must be refused for its depth
    // although it is not valid JSON either. In the accepted case 30 objects with their children
    // arrays open 60 brackets and the leaf one more, 61 in all, which stays under 64.
    const Case cases[] = {
        {"objects 100,000 deep", nested(100000, R"json({ "name": "leaf" })json"), false},
        {"unclosed, 100,000 deep", std::string(100000, '['), false},
        {"a note value 100,000 deep", R"json({ "name": "t", "note": )json" + std::string(100000, '[') +
                                          std::string(100000, ']') + "}", false},
        {"objects 30 deep", nested(30, R"json({ "name": "leaf" })json"), true},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string res = "GameScenes/deep" + std::to_string(n++);
        write(res, c.doc);
        std::string err;
        auto t = engine->loadTemplate(res, &err);
        if (c.accepted) {
            ASSERT_TRUE(t) << err;
            Object* o = engine->instantiate(*t, engine->createRoot("r"));
            ASSERT_TRUE(o);
            // o is already the outermost of the 30 objects called "n", so 29 remain below it: one
            // from the starting value and 28 from the loop, then the leaf.
            std::string path = "n";
            for (int i = 1; i < 29; ++i) path += "/n";
            EXPECT_TRUE(o->findChild(path + "/leaf"));
            continue;
        }
        EXPECT_FALSE(t);
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the resource path.
        EXPECT_EQ(err.rfind(res + ": ", 0), 0u) << err;
        EXPECT_NE(err.find("nested deeper than 64 levels"), std::string::npos) << err;
    }
    // A document built in memory, nested deeper than any file may be, is refused by
    // the check too.
    nlohmann::json deep = {{"name", "leaf"}};
    // Each pass puts the previous value into a new object's children, giving 101 objects with the
    // leaf. json::array is spelled out so that the braces around deep cannot be read as anything
    // but a list of one.
    for (int i = 0; i < 100; ++i) deep = {{"name", "n"}, {"children", nlohmann::json::array({deep})}};
    // With a null list the caller gets only the first problem, as the return value; an empty
    // string would not contain the expected text.
    std::string first = eng::Engine::validateTemplate(deep, "GameScenes/built", nullptr);
    EXPECT_NE(first.find("objects nested deeper than 64 levels"), std::string::npos) << first;
}

// Problems come in document order, an object's own tap before its children's components. The
// unknown class Ghost does not stop the check, so the wrong field on the component after it is
// still found.
TEST_F(TemplateTest, ValidationReportsEveryProblem) {
    auto doc = nlohmann::json::parse(R"json({ "name": "t", "tap": "Probe.Nope",
        "children": [{ "name": "k", "components": [{ "class": "Ghost" }, { "class": "Probe", "fields": { "x": 1 } }] }] })json");
    std::vector<std::string> all;
    std::string first = eng::Engine::validateTemplate(doc, "GameScenes/many", &all);
    ASSERT_EQ(all.size(), 3u);
    // The return value repeats the first entry of the list, so a caller that wants one message
    // need not pass a list.
    EXPECT_EQ(first, all[0]);
    EXPECT_NE(all[0].find("Probe.Nope"), std::string::npos);
    EXPECT_NE(all[1].find("Ghost"), std::string::npos);
    EXPECT_NE(all[2].find("Probe.x"), std::string::npos);
    for (auto& e : all) EXPECT_EQ(e.rfind("GameScenes/many: ", 0), 0u) << e;
}

TEST_F(TemplateTest, InstancesSitAtTheOriginWithScaleOneAndResolveTheirOwnPaths) {
    write("GameScenes/scene2", R"json({
      "name": "scene2", "rect": [50, 60, 700, 900], "scale": 2,
      "components": [{ "class": "Fields", "fields": { "target": "bench" } }],
      "children": [{ "name": "bench", "rect": [140, 420, 440, 260] }]
    })json");
    auto t = load("GameScenes/scene2");
    ASSERT_TRUE(t);
    // Compares the shared pointers themselves: a second load returns the same Template object, not
    // an equal copy.
    EXPECT_EQ(engine->loadTemplate("GameScenes/scene2"), t) << "parsed once";
    EXPECT_EQ(t->path, "GameScenes/scene2");

    Object* holder = engine->createRoot("holder");
    holder->position = {10, 20};
    Object* a = engine->instantiate(*t, holder);
    Object* b = engine->instantiate(*t, holder);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->parent(), holder);
    // The root's own placement in the file, position 50, 60 and scale 2, is dropped when it is
    // instantiated under a parent. Its size of 700 by 900 is kept.
    EXPECT_FLOAT_EQ(a->position.x, 0);
    EXPECT_FLOAT_EQ(a->position.y, 0);
    EXPECT_FLOAT_EQ(a->scale.x, 1);
    EXPECT_FLOAT_EQ(a->scale.y, 1);
    EXPECT_FLOAT_EQ(a->size.x, 700);
    EXPECT_FLOAT_EQ(a->size.y, 900);
    eng::Rect bench = a->findChild("bench")->worldRect();
    // The holder's 10 plus bench's 140 gives 150, and 20 plus 420 gives 440. Had the root kept its
    // placement, x would be 10 + 50 + 2 * 140 = 340.
    EXPECT_FLOAT_EQ(bench.x, 150);
    EXPECT_FLOAT_EQ(bench.y, 440);
    // Both instances come from one shared Template, yet each reference leads into its own tree; a
    // pointer stored in the template would make b point at a's bench.
    EXPECT_EQ(a->getComponent<Fields>()->target.get(), a->findChild("bench"));
    EXPECT_EQ(b->getComponent<Fields>()->target.get(), b->findChild("bench"));
    EXPECT_EQ(holder->children().size(), 2u);
}

TEST_F(TemplateTest, NestedTemplatesAreBuiltWithTheirOwnPaths) {
    write("Parts/knob", R"json({
      "name": "knob", "rect": [0, 0, 50, 50],
      "components": [{ "class": "Fields", "fields": { "target": "cap" } }],
      "children": [{ "name": "cap", "rect": [5, 5, 10, 10] }]
    })json");
    // The outer path "left/cap" crosses into the nested template: its first part is the name given
    // where the knob is placed, the rest comes from the knob's own file. Both knobs need names of
    // their own here, or such a path could not tell them apart.
    Object* door = make("GameScenes/door", R"json({
      "name": "door",
      "components": [{ "class": "Fields", "fields": { "target": "left/cap" } }],
      "children": [
        { "template": "Parts/knob", "name": "left", "rect": [100, 100, 60, 60] },
        { "template": "Parts/knob", "name": "right", "rect": [300, 100, 60, 60], "active": false }
      ]
    })json");
    ASSERT_TRUE(door) << allErrors();
    Object* left = door->findChild("left");
    Object* right = door->findChild("right");
    ASSERT_TRUE(left && right);
    // The rect at the place of use replaces the one in the template, so the knob is 60 wide at x
    // 100 instead of 50 wide at 0.
    EXPECT_FLOAT_EQ(left->position.x, 100);
    EXPECT_FLOAT_EQ(left->size.x, 60);
    EXPECT_FALSE(right->active());
    // The knob's own "cap" is looked up from the knob and not from the door, which has no direct
    // child of that name.
    EXPECT_EQ(left->getComponent<Fields>()->target.get(), left->findChild("cap"));
    // The right knob starts inactive and still has its references resolved, so it is ready when
    // something activates it.
    EXPECT_EQ(right->getComponent<Fields>()->target.get(), right->findChild("cap"));
    EXPECT_EQ(door->getComponent<Fields>()->target.get(), left->findChild("cap"));
}

// A scene has a list of roots and no single top object, so paths begin with a root's name, even
// when a component refers to the root it sits on, as "Manager" does here.
TEST_F(TemplateTest, ScenePathsStartAtARootName) {
    write("scenes/Play", R"json({
      "name": "Play",
      "objects": [
        { "name": "Manager", "components": [{ "class": "Fields", "fields": {
            "target": "Item/icon1", "targets": ["Item", "Manager", "Item/icon0/Image"], "probe": "Item" } }] },
        { "name": "Item", "components": [{ "class": "Probe" }],
          "children": [{ "name": "icon0", "children": [{ "name": "Image" }] }, { "name": "icon1" }] }
      ]
    })json");
    ASSERT_TRUE(engine->startScene("Play")) << allErrors();
    EXPECT_EQ(engine->activeSceneName(), "Play");
    auto* f = engine->findComponent<Fields>();
    ASSERT_TRUE(f);
    Object* item = engine->find("Item");
    EXPECT_EQ(f->target.get(), item->findChild("icon1"));
    ASSERT_EQ(f->targets.size(), 3u);
    EXPECT_EQ(f->targets[0].get(), item);
    EXPECT_EQ(f->targets[1].get(), engine->find("Manager"));
    EXPECT_EQ(f->targets[2].get(), item->findChild("icon0/Image"));
    // A component reference names the object; the component of the wanted type is then taken from
    // it.
    EXPECT_EQ(f->probe.get(), item->getComponent<Probe>());
    // Item is listed after Manager and its child is already reachable in Manager's onCreate, so
    // all roots exist before any of these creation steps. The path starts at the root and does not
    // include the scene's name.
    EXPECT_EQ(f->targetAtCreate, "Item/icon1");

    // The same path that names nothing is refused at load.
    write("scenes/Broken", R"json({ "name": "Broken", "objects": [
        { "name": "M", "components": [{ "class": "Fields", "fields": { "target": "Item/icon9" } }] },
        { "name": "Item" } ] })json");
    std::string err;
    EXPECT_FALSE(engine->loadTemplate("scenes/Broken", &err));
    EXPECT_NE(err.find("scenes/Broken"), std::string::npos) << err;
    EXPECT_NE(err.find("Item/icon9"), std::string::npos) << err;
    // A scene is not a template to put under a parent.
    auto scene = engine->loadTemplate("scenes/Play");
    ASSERT_TRUE(scene);
    EXPECT_TRUE(scene->scene);
    // The load itself succeeds and marks the template as a scene; it is instantiate that refuses,
    // with a null result the caller has to check.
    EXPECT_EQ(engine->instantiate(*scene, engine->createRoot("x")), nullptr);

    // A control on one root calls the manager on the root named like its class.
    write("scenes/Menu", R"json({ "name": "Menu", "objects": [
        { "name": "Probe", "components": [{ "class": "Probe", "fields": { "label": "menu" } }] },
        { "name": "Start", "rect": [0, 0, 100, 100], "tap": "Probe.Tap" } ] })json");
    // The Start object has no Probe on itself or on a parent. The call is accepted because a root
    // called "Probe" carries that class; with the same component on a root called Manager the load
    // is refused.
    ASSERT_TRUE(engine->startScene("Menu")) << allErrors();
    journal().clear();
    // Start covers 0 to 100 in both directions, so this lands in its middle. The label "menu" in
    // the journal proves which Probe was called.
    tapAt(50, 50);
    EXPECT_EQ(journalOf({"tap"}), Strings{"tap:menu"});
}

}  // namespace
}  // namespace enginetest

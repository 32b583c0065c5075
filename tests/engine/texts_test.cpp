// The text tables: reading them, filling in placeholders, the language chosen at
// launch, and templates that name keys.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "engine/texts.h"
#include "engine/ui.h"

namespace enginetest {
namespace {

TEST(TextTable, RejectsWhatCannotBeATable) {
    struct Case { const char* doc; const char* why; };
    // Placeholders do not nest: in "{x{y}}" the second '{' comes before the first is closed, so
    // the first is the one reported.
    const Case cases[] = {
        {R"({"a": "x", )", "not valid JSON"},
        {R"(["a", "b"])", "JSON object"},
        {R"({"a": 3})", "\"a\" must be a string"},
        {R"({"": "x"})", "empty key"},
        {R"({"a": "Reward in {n s"})", "'{' without its '}'"},
        {R"({"a": "Reward in n} s"})", "'}' without its '{'"},
        {R"({"a": "Reward in {} s"})", "empty placeholder"},
        {R"({"a": "{x{y}}"})", "'{' without its '}'"},
    };
    for (auto& c : cases) {
        // A new table for each case, so that the empty check below speaks of this parse alone.
        eng::TextTable t;
        std::string err;
        // The path is only a label for messages; parse reads the text it is given and opens no
        // file.
        EXPECT_FALSE(t.parse(c.doc, "text/xx.json", &err)) << c.doc;
        EXPECT_NE(err.find(c.why), std::string::npos) << c.doc << " -> " << err;
        EXPECT_EQ(err.rfind("text/xx.json", 0), 0u) << err;
        EXPECT_TRUE(t.empty());
    }
    eng::TextTable t;
    std::string err;
    EXPECT_FALSE(t.load("/nonexistent/en.json", &err));
    EXPECT_NE(err.find("/nonexistent/en.json"), std::string::npos) << err;
    // The table that just failed to load can be used again, and a later good parse fills it.
    ASSERT_TRUE(t.parse(R"({"a": "Hint {n} of {count}", "b": "庭"})", "t", &err)) << err;
    EXPECT_EQ(*t.find("b"), "庭");
    EXPECT_FALSE(t.has("c"));
}

TEST(TextTable, PlaceholdersAreFilledByName) {
    struct Case { const char* pattern; eng::TextArgs args; const char* want; };
    // Arguments are matched by name, so their order does not matter and one argument may fill
    // several places. A placeholder without an argument stays in the output with its braces.
    const Case cases[] = {
        {"Hint {n} of {count}", {{"n", "3"}, {"count", "22"}}, "Hint 3 of 22"},
        {"Hint {n} of {count}", {{"count", "22"}, {"n", "3"}}, "Hint 3 of 22"},
        {"報酬まであと{n}秒", {{"n", "5"}}, "報酬まであと5秒"},
        {"{n}{n}", {{"n", "7"}}, "77"},
        {"Reward in {n} s", {}, "Reward in {n} s"},   // no argument: left for all to see
        {"Reward in {m} s", {{"n", "5"}}, "Reward in {m} s"},
        {"No braces", {{"n", "5"}}, "No braces"},
        {"{n}", {{"n", "{count}"}, {"count", "x"}}, "{count}"},  // arguments are not read again
    };
    for (auto& c : cases) EXPECT_EQ(eng::formatText(c.pattern, c.args), c.want) << c.pattern;
    std::vector<std::string> names;
    ASSERT_TRUE(eng::textPlaceholders("Hint {n} of {count}", &names));
    // Names come without braces, in the order they stand in the pattern.
    EXPECT_EQ(names, (std::vector<std::string>{"n", "count"}));
}

class EngineTexts : public EngineTest {
protected:
    void restart(const std::string& language) {
        // The old engine is destroyed first because the new one opens the same prefs.db. A plain
        // assignment would build the new engine while the old one still existed. The language must
        // be set before construction, as it is read only at launch.
        engine.reset();
        platform.language = language;
        engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{root.string(), (root / "prefs.db").string()});
    }
    // Has to run before restart(), since a running engine does not pick up tables written later.
    // Both languages use the same placeholders, n and count.
    void writeTables() {
        write("text/en", R"({"greet": "Hello", "count": "Hint {n} of {count}"})");
        write("text/ja", R"({"greet": "こんにちは", "count": "ヒント {n}/{count}"})");
    }
};

TEST_F(EngineTexts, TheLanguageComesFromTheSystemAtLaunch) {
    writeTables();
    struct Case { const char* system; const char* lang; const char* greet; };
    // A language without a table, such as "fr", and an empty one both end in English. That is
    // normal and logs nothing, as the check at the end of the test shows.
    const Case cases[] = {{"ja", "ja", "こんにちは"}, {"en", "en", "Hello"}, {"fr", "en", "Hello"}, {"", "en", "Hello"}};
    for (auto& c : cases) {
        restart(c.system);
        EXPECT_EQ(engine->textLanguage(), c.lang) << c.system;
        EXPECT_EQ(engine->text("greet"), c.greet) << c.system;
    }
    // Read once: a later change of the system language changes nothing on screen.
    restart("ja");
    platform.language = "en";
    EXPECT_EQ(engine->text("greet"), "こんにちは");
    EXPECT_EQ(allErrors(), "");
}

TEST_F(EngineTexts, ABrokenJapaneseTableFallsBackToEnglishWithALogLine) {
    writeTables();
    // One bad value refuses the whole Japanese table, so the language switches to English as a
    // unit and the two are not mixed key by key.
    write("text/ja", R"({"greet": 5})");
    restart("ja");
    EXPECT_EQ(engine->textLanguage(), "en");
    EXPECT_EQ(engine->text("greet"), "Hello");
    // restart() does not clear errors, so this counts everything logged since the fixture was set
    // up.
    ASSERT_EQ(errors.size(), 1u) << allErrors();
    EXPECT_NE(errors[0].find("text/ja.json"), std::string::npos) << errors[0];
}

TEST_F(EngineTexts, AKeyTheTableLacksShowsAsItselfAndIsLoggedOnce) {
    writeTables();
    restart("en");
    EXPECT_EQ(engine->text("nowhere"), "nowhere");
    // The second request returns the key again but must not add a log line, or a label asking on
    // each frame would flood the log.
    EXPECT_EQ(engine->text("nowhere"), "nowhere");
    EXPECT_EQ(engine->text("count", {{"n", "2"}, {"count", "9"}}), "Hint 2 of 9");
    ASSERT_EQ(errors.size(), 1u) << allErrors();
    EXPECT_NE(errors[0].find("\"nowhere\""), std::string::npos);
}

TEST_F(EngineTexts, TemplatesNameKeysWithTheirArguments) {
    writeTables();
    restart("ja");
    eng::Object* o = make("GameScenes/words", R"json({ "name": "words", "children": [
        { "name": "a", "text_key": "greet" },
        { "name": "b", "text_key": "count", "text_args": { "n": 3, "count": "22" } },
        { "name": "c", "text": "C" } ] })json");
    ASSERT_TRUE(o);
    // Reads the finished string from the Text component: key and arguments are already resolved
    // once the object is built. The number 3 and the string "22" are both accepted as arguments.
    auto text = [&](const char* path) { return o->findChild(path)->getComponent<eng::Text>()->text; };
    EXPECT_EQ(text("a"), "こんにちは");
    EXPECT_EQ(text("b"), "ヒント 3/22");
    EXPECT_EQ(text("c"), "C");
}

TEST_F(EngineTexts, KeyMistakesAreRejectedAtLoad) {
    writeTables();
    struct Case { const char* what; const char* node; const char* name; };
    // Loading is stricter than formatText: a missing argument, which formatText leaves visible as
    // "{count}", is refused here and named as text_args.count.
    const Case cases[] = {
        {"unknown key", R"({ "name": "k", "text_key": "nowhere" })", "unknown text key \"nowhere\""},
        {"argument missing", R"({ "name": "k", "text_key": "count", "text_args": { "n": 1 } })", "text_args.count"},
        {"arguments without a key", R"({ "name": "k", "text": "1", "text_args": { "n": 1 } })", "needs a \"text_key\""},
        {"key and literal", R"({ "name": "k", "text_key": "greet", "text": "Hi" })", "cannot go together"},
        {"key not a string", R"({ "name": "k", "text_key": 4 })", "text_key"},
        {"argument not a value", R"({ "name": "k", "text_key": "count", "text_args": { "n": [1], "count": 2 } })",
         "text_args.n"},
        {"key beside a template", R"({ "template": "Parts/plain", "text_key": "greet" })", "text_key"},
    };
    // Exists so that the last case fails for the key beside the template and not for a missing
    // file.
    write("Parts/plain", R"json({ "name": "plain" })json");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one path, so each needs an engine with nothing cached; the tables on
        // disk are read again each time.
        restart("en");
        write("GameScenes/bad", std::string(R"({ "name": "t", "children": [)") + c.node + "] }");
        std::string err;
        EXPECT_FALSE(engine->loadTemplate("GameScenes/bad", &err));
        EXPECT_NE(err.find(c.name), std::string::npos) << err;
    }
    // Without any table, a key is still a clear error rather than a blank label.
    std::filesystem::remove_all(root / "text");
    // Deleting the files is not enough, as the running engine still holds the tables it read at
    // launch.
    restart("en");
    write("GameScenes/bad", R"({ "name": "t", "text_key": "greet" })");
    std::string err;
    EXPECT_FALSE(engine->loadTemplate("GameScenes/bad", &err));
    EXPECT_NE(err.find("no text table is loaded"), std::string::npos) << err;
}

}  // namespace
}  // namespace enginetest

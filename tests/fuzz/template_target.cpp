// The template and scene loader against any file: the bytes are loaded as a template
// and, when accepted, built under a stage; the same bytes are loaded as a scene. Then
// a few frames run with a tap on each control, and everything is drawn and torn down.
// Nothing of that may crash, whatever the file says.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/ui.h"
#include "support/fake_platform.h"
#include "targets.h"
#include "workdir.h"

namespace fs = std::filesystem;

namespace gefuzz {

namespace {

// A component with a field of every kind the registry converts and a handler of every
// argument kind, some of which change the scene while it runs.
class Probe : public eng::Component {
public:
    eng::ObjRef target;
    eng::CompRef<eng::Image> image;
    std::vector<eng::ObjRef> targets;
    std::string label;
    int count = 0;
    float amount = 0;
    bool flag = false;
    eng::Picture picture;
    eng::Color color;
    eng::RawJson raw;
    std::vector<int> numbers;
    std::vector<std::string> names;

    void Tap() { ++count; }
    void Hide() { eng::hide(target); }
    void Show() { eng::show(target); }
    void Remove() { eng::remove(target); }
    void RemoveSelf() { object()->destroy(); }
    void Num(int n) { count += n; }
    void Load(const std::string& scene) { eng::engine().loadScene(scene); }
    void Place(const std::string& resPath) {
        std::string err;
        if (auto t = eng::engine().loadTemplate(resPath, &err); t && !t->scene) eng::engine().instantiate(*t, object());
    }
    void Pick(eng::Object* o) {
        if (o) o->setActive(!o->active());
    }
};

// The asset root: the file under test, and parts it may place.
const fs::path& assetRoot() {
    static const fs::path root = [] {
        fs::path r = workDir() / "assets";
        fs::create_directories(r / "Fuzz");
        fs::create_directories(r / "scenes");
        fs::create_directories(r / "Parts");
        std::ofstream(r / "Parts" / "knob.json")
            << R"({"name": "knob", "rect": [0, 0, 100, 100], "picture": "art/knob.svg", "tap": "Probe.Tap",
                  "children": [{"name": "dot", "rect": [40, 40, 20, 20], "fill": [1, 0, 0, 1]}]})";
        std::ofstream(r / "Parts" / "nested.json")
            << R"({"name": "nested", "children": [{"template": "Parts/knob", "name": "inner", "rect": [10, 10, 50, 50]}],
                  "components": [{"class": "Probe", "fields": {"target": "inner", "image": "inner"}}]})";
        std::ofstream(r / "scenes" / "Other.json")
            << R"({"name": "Other", "objects": [{"name": "bg", "rect": [0, 0, 720, 1280], "fill": [0, 0, 0, 1]}]})";
        return r;
    }();
    return root;
}

using Platform = enginetest::FakePlatform;

// Taps the middle of each visible control (a few at most), a frame between each event.
void tapControls(eng::Engine& engine, Platform& platform) {
    std::vector<eng::Rect> spots;
    engine.forEachObject([&](eng::Object& o) {
        if (spots.size() < 8 && o.activeInHierarchy() && engine.isControl(o)) spots.push_back(o.worldRect());
    });
    for (const eng::Rect& r : spots) {
        const float x = r.x + r.w / 2, y = r.y + r.h / 2;
        platform.pointer(eng::InputEvent::Type::PointerDown, x, y);
        engine.frame();
        platform.pointer(eng::InputEvent::Type::PointerUp, x, y);
        engine.frame();
    }
}

}  // namespace

int templateFile(const uint8_t* data, size_t size) {
    const fs::path& root = assetRoot();
    for (const char* file : {"Fuzz/t.json", "scenes/Fuzz.json"}) {
        std::ofstream out(root / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    // GE_FUZZ_VERBOSE=1 shows what the loader said, for looking into one input.
    static const bool verbose = [] {
        const char* v = std::getenv("GE_FUZZ_VERBOSE");
        if (v && *v)
            eng::log().addSink([](eng::LogLevel, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        return true;
    }();
    (void)verbose;

    Platform platform;
    {
        eng::Engine engine(platform, eng::Engine::Options{root.string(), ""});
        std::string err;
        if (auto t = engine.loadTemplate("Fuzz/t", &err); t && !t->scene) {
            eng::Object* stage = engine.createRoot("stage");
            engine.instantiate(*t, stage);
            engine.frame();
            tapControls(engine, platform);
        }
        if (engine.startScene("Fuzz")) {
            engine.frame();
            tapControls(engine, platform);
        }
        for (int i = 0; i < 3; ++i) engine.frame();
        engine.draw();
        engine.pause(true);
        engine.pause(false);
        engine.quit();
    }
    return 0;
}

ENG_REGISTER(Probe, c) {
    c.field("target", &Probe::target);
    c.field("image", &Probe::image);
    c.field("targets", &Probe::targets);
    c.field("label", &Probe::label);
    c.field("count", &Probe::count);
    c.field("amount", &Probe::amount);
    c.field("flag", &Probe::flag);
    c.field("picture", &Probe::picture);
    c.field("color", &Probe::color);
    c.field("raw", &Probe::raw);
    c.field("numbers", &Probe::numbers);
    c.field("names", &Probe::names);
    c.handler("Tap", &Probe::Tap);
    c.handler("Hide", &Probe::Hide);
    c.handler("Show", &Probe::Show);
    c.handler("Remove", &Probe::Remove);
    c.handler("RemoveSelf", &Probe::RemoveSelf);
    c.handler("Num", &Probe::Num);
    c.handler("Load", &Probe::Load);
    c.handler("Place", &Probe::Place);
    c.handler("Pick", &Probe::Pick);
}

}  // namespace gefuzz

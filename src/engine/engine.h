// The engine: scenes, templates, the frame loop, input dispatch, timers, and the
// services components reach through it (store, audio, device).
//
// One main thread, one frame loop. A frame runs, in this order:
//   1. first-frame steps of components that have not had theirs (object active);
//   2. input: pointer events go to the topmost visible control, keys update state;
//   3. every-frame steps, then due timers and routines;
//   4. the GUI pass;
//   5. end of frame: deferred removals, then a requested scene load;
//   6. the save point: the store commits what this frame's handlers wrote, once;
//   7. drawing, when anything changed.
// Creation steps of objects made during a handler run at once, inside instantiate().
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/platform.h"
#include "engine/store.h"
#include "engine/template.h"
#include "engine/texts.h"
#include "engine/ui.h"

namespace eng {

struct PendingAssign {
    Component* component;
    const nlohmann::json* fields;
    Object* root;                       // resolves paths of a template
    const std::vector<Object*>* roots;  // resolves paths of a scene file
    std::string file;
};

class Engine {
public:
    struct Options {
        std::string assetRoot;
        std::string savePath;  // the store's database file
    };
    Engine(Platform& platform, Options options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* current();

    Platform& platform() { return platform_; }
    Store& store() { return *store_; }
    const std::string& assetRoot() const { return options_.assetRoot; }

    // ---- texts -------------------------------------------------------------------
    // The table of the launch's text language: Japanese when the platform's system
    // language is "ja", else English (assets/text/<lang>.json; English when that one
    // cannot be read). Read once, when the engine starts: texts never switch mid-run,
    // and nothing of the game's behaviour hangs on them. Empty when the assets have no
    // text folder.
    const TextTable& texts() const { return texts_; }
    const std::string& textLanguage() const { return textLanguage_; }
    // The text of a key with its placeholders filled in. A key the table lacks is
    // logged (once) and shown as the key itself.
    std::string text(const std::string& key, const TextArgs& args = {});

    // ---- scenes ------------------------------------------------------------------
    // Loads a scene at once (launch). False with a log line when it cannot be loaded.
    bool startScene(const std::string& name);
    // Loads a scene at the end of this frame.
    void loadScene(const std::string& name);
    const std::string& activeSceneName() const { return sceneName_; }

    // ---- templates ---------------------------------------------------------------
    // "GameScenes/scene2" -> assets/GameScenes/scene2.json, parsed and validated once.
    // Null with *error set when missing or rejected.
    std::shared_ptr<const Template> loadTemplate(const std::string& resPath, std::string* error = nullptr);
    // Builds the template as a child of parent (local position 0, scale 1), assigns
    // fields and runs creation steps. Null when the template cannot be built.
    Object* instantiate(const Template& t, Object* parent);
    // Checks a template or scene document: keys, classes, fields, handlers and that
    // every object path names an object of the file. Returns the first error ("" when
    // valid); all errors go to *errors.
    static std::string validateTemplate(const nlohmann::json& doc, const std::string& resPath,
                                        std::vector<std::string>* errors);

    // ---- objects -----------------------------------------------------------------
    Object* find(const std::string& name) const;  // active objects only
    std::vector<Object*> findWithTag(const std::string& tag) const;
    Component* findComponent(const std::string& className) const;  // first live, tree order
    template <class T>
    T* findComponent() const {
        T* found = nullptr;
        forEachObject([&](Object& o) {
            if (!found && !o.destroyedInHierarchy()) found = o.getComponent<T>();
        });
        return found;
    }
    void keepAlive(Object* o);
    Object* createRoot(const std::string& name);
    // Roots in drawing order: scene roots, then kept-alive roots, by layer.
    std::vector<Object*> roots() const;
    // The active scene's own roots (not the kept-alive ones), in load order.
    std::vector<Object*> sceneRoots() const;
    void forEachObject(const std::function<void(Object&)>& fn) const;

    // ---- handlers ----------------------------------------------------------------
    // Runs a binding as a control on `from` would: the component is the nearest one
    // of the class on `from` or its ancestors, else the one on the root named like
    // the class (a scene's manager: "TitleManager" on the root "TitleManager").
    // Templates are checked for this when they load; nothing else is searched.
    bool call(Object* from, const Binding& b);
    Component* handlerTarget(Object* from, const std::string& className) const;

    // ---- frame -------------------------------------------------------------------
    void frame();
    double time() const { return time_; }
    float deltaTime() const { return dt_; }
    uint64_t frameCount() const { return frames_; }
    void setTargetFrameRate(int fps) { fps_ = fps > 0 ? fps : 30; }
    int targetFrameRate() const { return fps_; }
    void setVsync(bool on) { platform_.setVsync(on); }
    void pause(bool paused);
    // Quit callbacks; the caller then destroys the engine (which closes the store).
    void quit();
    bool quitRequested() const { return quitRequested_; }
    bool redrewLastFrame() const { return redrew_; }
    // Whether frames draw themselves (on by default). A headless run that only
    // needs a picture for a screenshot turns it off and calls draw() itself.
    void setDrawEachFrame(bool on) { drawEachFrame_ = on; }

    // ---- input -------------------------------------------------------------------
    bool keyHeld(const std::string& key) const { return held_.count(key) > 0; }
    bool keyPressed(const std::string& key) const { return pressedNow_.count(key) > 0; }
    // Topmost visible control at a logical point.
    Object* hitTest(float x, float y) const;
    // The controls hitTest weighs, in drawing order (the last one under a point is
    // on top), with their screen rectangles as of now.
    std::vector<std::pair<Object*, Rect>> controlsInDrawOrder() const;
    bool isControl(const Object& o) const;

    // ---- pressed look ------------------------------------------------------------
    // A press on a control draws it pressed in (darker, a few pixels lower) from the
    // frame that handles the press until the release, and for kPressFrames frames at
    // the least, so that a quick tap (down and up in one frame or the next) shows it
    // too: such a look is gone in the third frame from the press. Drawing only: the
    // tint and offset reach every backend as plain colours and rectangles. A control
    // that hides itself (a part showing its next state in its place) hands the look
    // to the sibling control now under the press. A driver tap (down, frame, up,
    // frame, frame) ends drawn unpressed, so its screenshots are unchanged; a driver
    // `down` shows the look at once.
    static constexpr float kPressShade = 0.78f;  // colour multiplier
    static constexpr float kPressDepth = 4;      // logical pixels down
    static constexpr uint64_t kPressFrames = 2;  // the least a look lasts
    Object* pressedLook() const;  // the control drawn pressed now, or null

    // ---- timers ------------------------------------------------------------------
    // Calls fn once, `delay` seconds of game time from now, unless owner is gone.
    void invoke(Component* owner, double delay, std::function<void()> fn);
    // A routine inside the frame loop: step() runs, and returns the seconds to wait
    // before it runs again, or a negative number to end. Ends with its owner.
    void startRoutine(Component* owner, std::function<double()> step);
    size_t routineCount() const { return routines_.size(); }

    // ---- drawing -----------------------------------------------------------------
    void markDirty() { dirty_ = true; }
    void draw();

    // ---- prefetch ----------------------------------------------------------------
    // Pictures likely to be drawn soon are handed to the renderer's prefetch() in the
    // spare time of later frames (a little each frame, after drawing), so that their
    // first draw does not hold up a frame. Only while frames draw themselves.
    //   template: the pictures the template shows when built under `parent`, at
    //             their size there (not what it builds hidden);
    //   object:   every picture under a live object, shown or hidden.
    void prefetchTemplate(const std::string& resPath, Object* parent);
    void prefetchObject(Object* o);
    size_t prefetchQueued() const { return prefetchQueue_.size(); }
    // Templates whose pictures go to the renderer's store in the background, nearest
    // first: replaces the list before. Handed over a few a frame; only while frames draw.
    // parent: where they are placed (their size and scale), null for the screen.
    void fillTemplates(std::vector<std::string> resPaths, Object* parent = nullptr);
    // The same, placed in a parent of this size and scale, before there is one.
    void fillTemplates(std::vector<std::string> resPaths, Vec2 parentSize, Vec2 parentScale);
    // Real time a frame may spend on prefetch requests, and as much again on
    // finishing what the renderer made of them.
    static constexpr double kPrefetchBudget = 0.002;

    // Internal: deferred removal.
    void queueDestroy(Object* o);

private:
    struct Timer { std::weak_ptr<int> owner; double due; std::function<void()> fn; };
    struct Routine { std::weak_ptr<int> owner; double due; std::function<double()> step; };

    struct BuildState {
        std::vector<Component*> created;
        std::vector<PendingAssign> pending;
    };
    std::shared_ptr<Object> buildNode(const TemplateNode& n, Vec2 parentSize, BuildState& st, Object* root,
                                      const std::vector<Object*>* roots, const std::string& file);
    void assignFields(BuildState& st);
    void runCreate(BuildState& st);
    double nextDueAt() const;
    void dispatchInput(const InputEvent& e);
    void runFirstFrames();
    void endOfFrame();
    void collectComponents(std::vector<Component*>& out, bool activeOnly) const;
    bool doLoadScene(const std::string& name);
    void drawObject(Object& o, Renderer& r);
    void drawObjectAs(Object& o, Renderer& r);  // its components, then its children
    void updatePressLook();
    void loadTexts();
    void runPrefetch(double seconds);
    void prefetchNamedScenes(const std::string& name);
    void prefetchNode(const TemplateNode& n, Vec2 parentSize, Vec2 parentScale, Renderer& r, bool root,
                      bool fill = false);
    void runFill();

    Platform& platform_;
    Options options_;
    std::unique_ptr<Store> store_;
    TextTable texts_;
    std::string textLanguage_;
    std::set<std::string> missingKeys_;  // logged already
    std::vector<std::shared_ptr<Object>> sceneRoots_;
    std::vector<std::shared_ptr<Object>> keptRoots_;
    std::string sceneName_;
    std::string pendingScene_;
    std::map<std::string, std::shared_ptr<const Template>> templates_;
    std::set<std::string> loading_;  // templates being loaded now: a cycle check
    std::vector<ObjRef> destroyQueue_;
    std::vector<Timer> timers_;
    std::vector<Routine> routines_;
    std::set<std::string> held_, pressedNow_;
    ObjRef pressed_;
    struct PressLook {
        ObjRef control;  // drawn pressed in
        float x = 0, y = 0;
        uint64_t downFrame = 0;
        bool held = false;  // not released yet
    } press_;
    double time_ = 0;
    double lastNow_ = 0;
    double nextFrameAt_ = 0;
    float dt_ = 0;
    uint64_t frames_ = 0;
    int fps_ = 30;
    bool dirty_ = true;
    bool redrew_ = false;
    int redrawRun_ = 0;  // frames in a row that redrew
    bool waitedForInput_ = false;  // the last frame ended in an idle wait
    bool quitRequested_ = false;
    bool drawEachFrame_ = true;
    std::vector<InputEvent> events_;
    struct PrefetchItem {
        std::string resPath;  // a template, or
        ObjRef object;        // a live object
        ObjRef parent;
    };
    std::deque<PrefetchItem> prefetchQueue_;
    std::deque<std::string> fillQueue_;
    Vec2 fillSize_{float(kLogicalWidth), float(kLogicalHeight)}, fillScale_{1, 1};
    std::set<std::string> filled_;  // templates walked for the store, with their placement
};

// The running engine (there is one per process).
inline Engine& engine() { return *Engine::current(); }

// Token tying timers to a component's life.
std::weak_ptr<int> lifeToken(Component* c);

}  // namespace eng

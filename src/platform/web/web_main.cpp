// Garden Escape in the browser: the frame loop on the page's frame callback, and
// the test handle (window.gardenEscape, set up by page.js) over the play driver's
// commands.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "platform/web/web_platform.h"

extern "C" {
void ge_title_ready(double engineSeconds);
void ge_scene_changed(const char* name);
int ge_layout_changed();
}

namespace {

// The driver's commands against the live game: their frames run at once, on the
// clock the handle moves on.
class WebHost : public driver::Host {
public:
    explicit WebHost(plat::WebPlatform& p) : platform_(p) {}
    void queueEvent(const eng::InputEvent& e) override { platform_.queueEvent(e); }
    void setNetwork(eng::NetworkStatus status) override { platform_.setNetwork(status); }
    eng::AudioRecord takeAudio() override { return platform_.webAudio().take(); }
    void runFrame(eng::Engine& engine) override {
        platform_.setDriven(true);
        engine.frame();
        platform_.setDriven(false);
    }

private:
    plat::WebPlatform& platform_;
};

struct Game {
    plat::WebPlatform platform;
    WebHost host{platform};
    driver::Session session{host, [](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); }};
    std::unique_ptr<eng::Engine> engine;
    bool titleSeen = false;
    std::string scene;  // the active scene the page was last told of
    bool stopped = false;
    std::string reply;  // what the last handle call returns
};

Game* g_game = nullptr;

void afterFrame(Game& g) {
    if (g.platform.webRenderer().lastFrameIncomplete()) g.engine->markDirty();  // draw it again when it can be whole
    if (g.scene != g.engine->activeSceneName()) {
        g.scene = g.engine->activeSceneName();
        ge_scene_changed(g.scene.c_str());
    }
    if (!g.titleSeen && g.engine->activeSceneName() == "Title") {
        g.titleSeen = true;
        ge_title_ready(g.engine->time());
    }
}

void tick() {
    Game& g = *g_game;
    if (g.stopped) return;
    if (g.engine->quitRequested()) {
        g.engine->quit();
        g.stopped = true;
        emscripten_cancel_main_loop();
        return;
    }
    if (ge_layout_changed()) g.engine->markDirty();
    if (!g.platform.frameDue()) return;
    g.engine->frame();
    afterFrame(g);
}

}  // namespace

extern "C" {

// One driver command; returns "ok\n" + what it printed, or "error\n" + the reason.
EMSCRIPTEN_KEEPALIVE const char* ge_command(const char* line) {
    if (!g_game || !g_game->engine) return "error\nthe game is not running yet";
    Game& g = *g_game;
    std::string text = line ? line : "";
    size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
    text = a == std::string::npos ? "" : text.substr(a, b - a + 1);
    std::ostringstream out;
    if (g.stopped) {
        g.reply = "error\nthe game has quit";
    } else if (text.empty() || text[0] == '#') {
        g.reply = "ok\n";
    } else {
        try {
            bool goOn = g.session.execute(text, out);
            afterFrame(g);
            if (!goOn) {
                g.engine->quit();
                g.stopped = true;
                emscripten_cancel_main_loop();
            }
            g.reply = "ok\n" + out.str();
        } catch (const driver::CommandError& e) {
            g.reply = "error\n" + e.reason;
        }
    }
    return g.reply.c_str();
}

// Where a tap reaches the control TARGET now, in page CSS pixels: "x y", or "" when
// no visible control matches.
EMSCRIPTEN_KEEPALIVE const char* ge_locate(const char* target) {
    if (!g_game || !g_game->engine || !target) return "";
    Game& g = *g_game;
    g.reply.clear();
    for (auto& r : driver::reachableControls(*g.engine))
        for (auto& t : r.targets)
            if (t == target && g.reply.empty()) {
                float x, y;
                g.platform.toPage(r.x, r.y, &x, &y);
                g.reply = std::to_string(x) + " " + std::to_string(y);
            }
    return g.reply.c_str();
}

// Another tab took the game: the game is paused as when hidden, and its frames stop.
// (The page has already stopped this tab's writes to the save.)
EMSCRIPTEN_KEEPALIVE void ge_stop_playing() {
    if (!g_game || !g_game->engine || g_game->stopped) return;
    Game& g = *g_game;
    g.platform.queueEvent({eng::InputEvent::Type::Pause, 0, 0, {}});
    g.engine->frame();
    emscripten_pause_main_loop();
}

// One frame now, outside the page's frame callback: a hidden page gets none, and the
// game must hear of its pause while the page can still save.
EMSCRIPTEN_KEEPALIVE void ge_frame_now() {
    if (!g_game || !g_game->engine || g_game->stopped) return;
    g_game->engine->frame();
    afterFrame(*g_game);
}

// The active engine scene ("Title", "GameScene", ...); "" before the first.
EMSCRIPTEN_KEEPALIVE const char* ge_scene() {
    if (!g_game || !g_game->engine) return "";
    g_game->reply = g_game->engine->activeSceneName();
    return g_game->reply.c_str();
}

// What was delivered to the game lately (WebPlatform::delivered), one a line.
EMSCRIPTEN_KEEPALIVE const char* ge_delivered() {
    if (!g_game) return "";
    g_game->reply.clear();
    for (auto& d : g_game->platform.delivered()) g_game->reply += d + "\n";
    return g_game->reply.c_str();
}

// Frames run since launch, by the page's loop and by commands.
EMSCRIPTEN_KEEPALIVE double ge_frame_count() {
    return g_game && g_game->engine ? double(g_game->engine->frameCount()) : 0;
}

}  // extern "C"

int main() {
    g_game = new Game();  // lives as long as the page
    g_game->engine = std::make_unique<eng::Engine>(g_game->platform, eng::Engine::Options{"/assets", "garden-escape/save"});
    g_game->session.attach(g_game->engine.get(), g_game->engine->startScene("Splash"));
    // The page's frame callback; the engine keeps its own 30 frames a second.
    emscripten_set_main_loop(tick, 0, false);
    return 0;
}

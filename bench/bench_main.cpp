// Game benchmarks that need to reach inside the game: stage switches, idle
// frames, save points and the windowed launch. bench/run.sh drives this and
// the game binary; each mode prints "figure: value (target) OK|MISS" lines.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iostream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "game/core/global.h"
#include "game/core/move.h"
#include "platform/headless/headless_platform.h"
#include "platform/sdl/sdl_platform.h"

namespace fs = std::filesystem;

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(p / 100.0 * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}
long rssKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}
void line(const std::string& name, double v, const char* unit, const char* cmp, double target) {
    bool ok = std::string(cmp) == "<=" ? v <= target : v >= target;
    std::printf("%s: %.3f %s (target %s %g %s) %s\n", name.c_str(), v, unit, cmp, target, unit, ok ? "OK" : "MISS");
}
long fsyncs() {
    using Fn = long (*)();
    static Fn fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "bench_fsync_count"));
    return fn ? fn() : -1;
}

struct Game {
    fs::path dir;
    std::unique_ptr<eng::Platform> plat;
    plat::SdlRenderer* sdl = nullptr;
    plat::SdlPlatform* window = nullptr;  // the window, when there is one
    std::unique_ptr<eng::Engine> eng;
    std::string assets;

    // drawSplash: draw from the first frame; otherwise drawing starts in the play scene
    // (the stage figures need nothing from the splash and title but time).
    // windowed: in a window (real time), else headless (a virtual clock).
    // storeDir: the picture store's folder (a later launch); empty leaves the
    // backend's own (the headless one keeps it in memory).
    explicit Game(const std::string& a, bool drawSplash = true, bool windowed = false,
                  const std::string& storeDir = "")
        : assets(a) {
        dir = fs::temp_directory_path() / ("ge_bench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (windowed) {
            std::string why;
            auto w = plat::SdlPlatform::create(assets, &why);
            if (!w) throw std::runtime_error("no window: " + why);
            sdl = &w->sdlRenderer();
            window = w.get();
            plat = std::move(w);
        } else {
            auto h = std::make_unique<plat::HeadlessPlatform>(assets, "en");
            sdl = &h->sdlRenderer();
            plat = std::move(h);
        }
        if (!storeDir.empty()) sdl->setPictureStore(std::make_shared<plat::PictureStore>(storeDir));
        // GE_BENCH_NO_STORE=1: every picture rasterised, as before there was a store.
        if (const char* off = std::getenv("GE_BENCH_NO_STORE"); off && *off == '1') sdl->setPictureStore(nullptr);
        eng = std::make_unique<eng::Engine>(*plat, eng::Engine::Options{assets, (dir / "save.db").string()});
        eng->setDrawEachFrame(drawSplash);
        if (!eng->startScene("Splash")) throw std::runtime_error("cannot start Splash");
        fillFromLaunch();  // as the game does
    }
    ~Game() {
        eng.reset();
        plat.reset();
        fs::remove_all(dir);
    }
    // One frame as the game's own loop runs it: a window change is drawn at once.
    void frame() {
        if (window && window->takeGeometryChange()) eng->markDirty();
        eng->frame();
    }
    bool framesUntil(const std::string& scene, int max = 2000) {
        for (int i = 0; i < max && eng->activeSceneName() != scene; ++i) frame();
        return eng->activeSceneName() == scene;
    }
    void tap(const std::string& target) {
        eng::Binding b;
        std::string why;
        if (!eng::Binding::parse(target, &b, &why) || !eng->call(nullptr, b))
            throw std::runtime_error("cannot call " + target + " " + why);
    }
    void toGameScene() {
        if (!framesUntil("Title")) throw std::runtime_error("no Title");
        tap("TitleManager.PushStartButton");
        if (!framesUntil("GameScene")) throw std::runtime_error("no GameScene");
        eng->setDrawEachFrame(true);
        for (int i = 0; i < 5; ++i) frame();
    }
    // Frames at the game's own rate in real time, as a player looking at the screen
    // gives them: the game's prefetch works in these. Until a scene, when one is named.
    void idleFor(double ms, const std::string& scene = "") {
        double end = nowMs() + ms, period = 1000.0 / eng->targetFrameRate();
        while (nowMs() < end && (scene.empty() || eng->activeSceneName() != scene)) {
            double f0 = nowMs();
            frame();
            double left = f0 + period - nowMs();
            if (left > 0) ::usleep(useconds_t(left * 1000));
        }
    }
};

std::vector<std::string> stageNames(const std::string& assets) {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(fs::path(assets) / "GameScenes"))
        if (e.path().extension() == ".json") v.push_back(e.path().stem().string());
    std::sort(v.begin(), v.end());
    return v;
}

// One visit: the tap's handler, then the frame that shows the new stage.
struct Visit {
    double total = 0, handler = 0;
    int rasters = 0;
    bool drew = false;
};
Visit visit(Game& g, const std::string& name) {
    Move* m = findMove();
    if (!m) throw std::runtime_error("no Move");
    auto& r = *g.sdl;
    int r0 = r.pictureWaitCount();
    Visit v;
    double t0 = nowMs();
    m->OnMove(name);
    double t1 = nowMs();
    g.frame();
    // A window holds a frame back while its pictures are made; it is shown from a
    // later frame's spare time.
    for (int i = 0; i < 300 && r.lastPresentTime() * 1000 < t0; ++i) g.frame();
    // Until the frame was handed to the display: what the frame does after that (its
    // share of prefetching) does not hold the new stage back.
    v.total = r.lastPresentTime() * 1000 - t0;
    v.handler = t1 - t0;
    v.rasters = r.pictureWaitCount() - r0;
    v.drew = g.eng->redrewLastFrame() && m->shownStage() == name;
    if (g.eng->activeSceneName() != "GameScene") throw std::runtime_error(name + " left GameScene");
    return v;
}

struct Series {
    std::vector<double> total, handler;
    int rasters = 0, notDrawn = 0;
    double worst = 0;
    std::string worstName;
    std::string waited;  // stages whose visit waited for a picture
    void add(const std::string& n, const Visit& v) {
        if (v.rasters) waited += (waited.empty() ? "" : ", ") + n + " (" + std::to_string(v.rasters) + ")";
        total.push_back(v.total);
        handler.push_back(v.handler);
        rasters += v.rasters;
        notDrawn += !v.drew;
        if (v.total > worst) worst = v.total, worstName = n;
    }
    double sum() const {
        double s = 0;
        for (double x : total) s += x;
        return s;
    }
    void print(const std::string& what, double target) const {
        if (total.empty()) return;  // a series left out (GE_BENCH_SERIES)
        std::printf("stage switch %s p50: %.3f ms (handler p50 %.3f ms, rest is the drawn frame)\n", what.c_str(),
                    pct(total, 50), pct(handler, 50));
        line("stage switch " + what + " p99", pct(total, 99), "ms", "<=", target);
        // The handler ends in the move's save point: a durable commit, fsync included.
        std::printf("  handler p99 %.3f ms (it saves the game, one fsync)\n", pct(handler, 99));
        std::printf("  %s: %zu visits, %d not drawn, %d pictures waited for, slowest %s %.3f ms\n", what.c_str(),
                    total.size(), notDrawn, rasters, worstName.c_str(), worst);
        if (!waited.empty() && waited.size() < 400) std::printf("  waited: %s\n", waited.c_str());
    }
};

// How long a player looks at a stage before the next tap, for the cold figure with
// prefetch: a second is quick for a puzzle game's player.
constexpr double kIdleBeforeTapMs = 1000;

int stages(const std::string& assets) {
    auto names = stageNames(assets);
    // GE_BENCH_STAGE=NAME: that stage alone.
    if (const char* one = std::getenv("GE_BENCH_STAGE")) names = {one};
    // A stage that leads to each stage: the cold visit comes from there.
    std::map<std::string, std::string> from;
    {
        Game g(assets, false);
        g.toGameScene();
        for (auto& p : names)
            for (auto& n : Move::nextStages(p))
                if (!from.count(n)) from[n] = p;
    }
    // Cold: each stage's first visit.
    //   first launch: an empty store folder and the splash in real time, the store's
    //     fill running in it as in the game; then every stage in turn, each tapped the
    //     moment the one before is drawn;
    //   later launch: a process that has drawn nothing yet, its store folder filled by
    //     an earlier launch, tapped the moment the play scene is up;
    //   after idle: the same later launch, tapped after kIdleBeforeTapMs on a stage
    //     that leads there.
    // Warm: the same stage again right after its first launch visit.
    Series coldNow, coldLater, coldIdle, warm;
    int noFrom = 0, hits = 0, lookups = 0;
    // GE_BENCH_SERIES=now|later|idle: that series alone (and warm with now), to look at one.
    std::string only = std::getenv("GE_BENCH_SERIES") ? std::getenv("GE_BENCH_SERIES") : "";
    bool verbose = std::getenv("GE_BENCH_VERBOSE") != nullptr;
    auto say = [&](const char* what, const std::string& n, const Visit& v) {
        if (verbose) std::fprintf(stderr, "%s %-20s %7.3f ms handler %.3f waited %d\n", what, n.c_str(), v.total, v.handler, v.rasters);
        return v;
    };
    // The first launch fills the store folder the later launches read.
    fs::path storeDir = fs::temp_directory_path() / ("ge_bench_store_" + std::to_string(::getpid()));
    fs::remove_all(storeDir);
    {
        Game g(assets, true, false, storeDir.string());
        g.idleFor(60000, "Title");
        g.toGameScene();
        for (auto& n : names) {
            Visit cold = visit(g, n);
            Visit again = visit(g, n);
            if (!only.empty() && only != "now") continue;
            coldNow.add(n, say("now", n, cold));
            warm.add(n, say("warm", n, again));
        }
    }
    std::uintmax_t diskBytes = 0;
    for (auto& e : fs::directory_iterator(storeDir)) diskBytes += e.file_size();
    for (auto& n : names) {
        if (only.empty() || only == "later") {
            Game g(assets, false, false, storeDir.string());
            g.toGameScene();
            coldLater.add(n, say("later", n, visit(g, n)));
            hits += g.sdl->pictureStore()->hits();
            lookups += g.sdl->pictureStore()->lookups();
        }
        if (!only.empty() && only != "idle") continue;
        Game g(assets, false, false, storeDir.string());
        g.toGameScene();
        auto p = from.find(n);
        if (p != from.end()) visit(g, p->second);
        else ++noFrom;
        g.idleFor(kIdleBeforeTapMs);
        coldIdle.add(n, visit(g, n));
    }
    std::printf("stages: %zu (%d reached only from the play scene's start)\n", names.size(), noFrom);
    coldIdle.print("cold, later launch, " + std::to_string(int(kIdleBeforeTapMs)) + " ms on the stage before", 16);
    coldNow.print("cold, tapped at once, first launch once the splash has passed", 16);
    coldLater.print("cold, tapped at once, later launch (store on disk)", 8);
    std::printf("  later launches: %d of %d pictures decoded from the store\n", hits, lookups);
    warm.print("warm", 4);
    line("picture store on disk, one screen size (720 x 1280, every stage)", double(diskBytes) / 1e6, "MB", "<=",
         8);
    fs::remove_all(storeDir);
    return 0;
}

// A drawn tour in one process: every stage visited and drawn in turn, with a short
// look at each, then again. Peak resident memory over it, and what the second round
// had to rasterise again.
int tour(const std::string& assets, bool windowed) {
    auto names = stageNames(assets);
    Game g(assets, true, windowed);
    auto& r = *g.sdl;
    if (const char* mb = std::getenv("GE_BENCH_CACHE_MB")) r.setPictureCacheLimit(std::size_t(std::atoi(mb)) << 20);
    g.toGameScene();
    Series t1, t2;
    std::printf("  in the play scene: VmRSS %ld kB, pictures %zu kB, texts %zu kB\n", rssKb("VmRSS:"),
                r.pictureCacheBytes() / 1024, r.textCacheBytes() / 1024);
    for (auto& n : names) {
        t1.add(n, visit(g, n));
        g.idleFor(300);
    }
    std::printf("  after one round: VmRSS %ld kB, pictures %zu kB, texts %zu kB\n", rssKb("VmRSS:"),
                r.pictureCacheBytes() / 1024, r.textCacheBytes() / 1024);
    for (auto& n : names) {
        t2.add(n, visit(g, n));
        g.idleFor(300);
    }
    // GE_BENCH_SHOT=FILE keeps the last frame of the tour, to look at.
    if (const char* shot = std::getenv("GE_BENCH_SHOT")) r.saveScreenshot(shot);
    auto& box = r.letterbox();
    std::string where = windowed ? "window " + std::to_string(box.outputW) + " x " + std::to_string(box.outputH)
                                 : "headless " + std::to_string(box.w) + " x " + std::to_string(box.h);
    std::printf("drawn tour, %s (%zu stages twice, 300 ms on each): second round p50 %.3f ms, p99 "
                "%.3f ms, %d pictures waited for; picture cache %zu kB of %zu kB\n",
                where.c_str(), names.size(), pct(t2.total, 50), pct(t2.total, 99), t2.rasters,
                r.pictureCacheBytes() / 1024, r.pictureCacheLimit() / 1024);
    if (auto* store = r.pictureStore())
        std::printf("  picture store over the tour: %d hits of %d lookups (%.0f %%), %zu kB in memory\n",
                    store->hits(), store->lookups(), store->lookups() ? 100.0 * store->hits() / store->lookups() : 0.0,
                    store->memoryBytes() / 1024);
    line("memory peak over the drawn tour, " + where + " (VmHWM)", rssKb("VmHWM:") / 1024.0, "MB", "<=",
         windowed ? 50 : 60);
    return 0;
}

int idleOne(Game& g, const char* what) {
    // Long enough for the game's prefetch to finish: after that nothing changes.
    g.idleFor(2000);
    const int n = 300;
    int redraws = 0;
    double c0 = cpuMs();
    for (int i = 0; i < n; ++i) {
        g.frame();
        redraws += g.eng->redrewLastFrame();
    }
    double per = (cpuMs() - c0) / n;
    line(std::string("idle frame ") + what, per, "ms cpu", "<=", 0.5);
    std::printf("  idle frames redrawn %s: %d of %d (target 0) %s\n", what, redraws, n, redraws ? "MISS" : "OK");
    return 0;
}

int idle(const std::string& assets) {
    {
        Game g(assets);
        if (!g.framesUntil("Title")) throw std::runtime_error("no Title");
        idleOne(g, "title");
    }
    Game g(assets);
    g.toGameScene();
    findMove()->OnMove("scene1");
    idleOne(g, "stage scene1");
    return 0;
}

// CPU time (user + system) of a process so far, in clock ticks, from /proc/PID/stat.
long long procTicks(pid_t pid, const std::string& task = "") {
    std::ifstream f("/proc/" + std::to_string(pid) + (task.empty() ? "" : "/task/" + task) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');  // the name may hold spaces
    if (close == std::string::npos) return -1;
    std::istringstream in(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

// The real window's frame loop left alone at the title or on a still stage: the share
// of one core it takes over `seconds`, read from outside the process.
int idleWindow(const std::string& assets, double seconds) {
    for (bool stage : {false, true}) {
        int ready[2];
        if (::pipe(ready) != 0) return 1;
        std::fflush(stdout);  // or the child's copy of the buffer is written twice
        pid_t pid = ::fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            ::close(ready[0]);
            try {
                Game g(assets, true, true);
                if (!g.framesUntil("Title")) ::_exit(3);
                if (stage) {
                    g.tap("TitleManager.PushStartButton");
                    if (!g.framesUntil("GameScene")) ::_exit(3);
                    findMove()->OnMove("scene1");
                }
                // Long enough for the prefetch to finish: after that nothing changes.
                double settle = nowMs() + 3000;
                while (nowMs() < settle) g.frame();
                char c = 1;
                if (::write(ready[1], &c, 1) != 1) ::_exit(3);
                for (;;) g.frame();
            } catch (...) {
            }
            ::_exit(3);
        }
        ::close(ready[1]);
        char c = 0;
        bool ok = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        double share = -1, mainShare = -1;
        if (ok) {
            std::string main = std::to_string(pid);
            long long t0 = procTicks(pid), m0 = procTicks(pid, main);
            double w0 = nowMs();
            ::usleep(useconds_t(seconds * 1e6));
            long long t1 = procTicks(pid), m1 = procTicks(pid, main);
            double wall = (nowMs() - w0) / 1000.0, tick = double(::sysconf(_SC_CLK_TCK));
            share = 100.0 * double(t1 - t0) / tick / wall;
            mainShare = 100.0 * double(m1 - m0) / tick / wall;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::string what = std::string("idle CPU, window, ") + (stage ? "still stage scene1" : "title") + " (" +
                           std::to_string(int(seconds)) + " s, /proc/PID/stat)";
        if (!ok) {
            std::printf("%s: not measured (the window did not start)\n", what.c_str());
            continue;
        }
        line(what, share, "% of a core", "<=", 0.5);
        std::printf("  of it the frame loop's thread %.2f %%, the others (sound mixing, rasterising) %.2f %%\n",
                    mainShare, share - mainShare);
    }
    return 0;
}

// The window's frame wait as an animation sees it: how late each of 90 frames at
// 30 fps starts after its due time.
int pacing(const std::string& assets) {
    std::string why;
    auto p = plat::SdlPlatform::create(assets, &why);
    if (!p) {
        std::printf("frame pacing, window: not measured (%s)\n", why.c_str());
        return 1;
    }
    std::vector<double> late;
    double t = p->now();
    for (int i = 0; i < 90; ++i) {
        t += 1.0 / 30;
        p->waitUntil(t);
        late.push_back((p->now() - t) * 1000);
        std::vector<eng::InputEvent> ev;
        p->pollEvents(ev);
    }
    std::printf("frame pacing, window, 90 frames at 30 fps: lateness p50 %.3f ms\n", pct(late, 50));
    line("frame pacing, window, worst lateness", pct(late, 100), "ms", "<=", 1.0);
    return 0;
}

void fsyncPath(const fs::path& p, int flags) {
    int fd = ::open(p.c_str(), flags);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The usual alternative: the same keys written to a temp file, synced, renamed over
// the old one, and the folder synced.
void altSave(const fs::path& dir, const std::map<std::string, eng::StoreValue>& kv) {
    fs::path tmp = dir / "alt.save.tmp", dst = dir / "alt.save";
    std::string text;
    for (auto& [k, v] : kv) {
        text += k;
        text += '\t';
        if (auto* i = std::get_if<int>(&v)) {
            text += 'i';
            text += std::to_string(*i);
        } else {
            text += 's';
            text += std::get<std::string>(v);
        }
        text += '\n';
    }
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + tmp.string());
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) throw std::runtime_error("short write");
    ::fsync(fd);
    ::close(fd);
    if (::rename(tmp.c_str(), dst.c_str()) != 0) throw std::runtime_error("rename failed");
    fsyncPath(dir, O_RDONLY | O_DIRECTORY);
}

int savePoint(const std::string& assets) {
    Game g(assets);
    g.toGameScene();
    Global& gl = *Global::instance;
    for (int i = 0; i < gl.totalItems; ++i) gl.status[i] = i % 2 ? ItemStatus::Got : ItemStatus::Used;
    for (int k = 0; k < Global::kSlots; ++k) gl.positions[k] = k;
    for (auto& f : Global::flags()) gl.*f.field = true;
    gl.presentScene = "room6";
    gl.OnSave();
    altSave(g.dir, g.eng->store().snapshot());
    const int n = 40;
    std::vector<double> ours, alt;
    long fOurs = 0, fAlt = 0;
    size_t keys = g.eng->store().snapshot().size();
    for (int i = 0; i < n; ++i) {
        gl.wallbutton_ok = !gl.wallbutton_ok;  // a real change each save point
        gl.status[0] = i % 2 ? ItemStatus::Got : ItemStatus::Used;
        long f0 = fsyncs();
        double t0 = nowMs();
        gl.OnSave();
        g.eng->store().commitIfDirty(0);  // the end of the action's frame
        ours.push_back(nowMs() - t0);
        long f1 = fsyncs();
        auto kv = g.eng->store().snapshot();
        t0 = nowMs();
        altSave(g.dir, kv);
        alt.push_back(nowMs() - t0);
        fOurs += f1 - f0;
        fAlt += fsyncs() - f1;
    }
    double a = pct(ours, 50), b = pct(alt, 50);
    std::printf("save point (%zu keys, median of %d): ours %.3f ms, temp+fsync+rename %.3f ms\n", keys, n, a, b);
    line("save point ratio ours/alternative", a / b, "", "<=", 1.0);
    if (fsyncs() < 0)
        std::printf("  fsyncs per save: not counted (run with LD_PRELOAD=libge_fsync_count.so)\n");
    else
        std::printf("  fsyncs per save: ours %.1f (target 1) %s, alternative %.1f\n", double(fOurs) / n,
                    fOurs == n ? "OK" : "MISS", double(fAlt) / n);
    return 0;
}

// Virtual time at which the title takes taps: the splash's own configured time.
double titleVirtualTime(const std::string& assets) {
    Game g(assets);
    if (!g.framesUntil("Title")) throw std::runtime_error("no Title");
    return g.eng->time();
}

// The store's background fill in the window: a first launch left on the first stage
// for `seconds` fills the store folder; a later launch then visits every stage, and
// counts the pictures it found there.
int fillWindow(const std::string& assets, double seconds) {
    auto names = stageNames(assets);
    fs::path storeDir = fs::temp_directory_path() / ("ge_bench_fill_" + std::to_string(::getpid()));
    fs::remove_all(storeDir);
    auto files = [&] {
        int n = 0;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(storeDir, ec)) n += e.path().filename().string()[0] != '.';
        return n;
    };
    {
        Game g(assets, true, true, storeDir.string());
        g.toGameScene();
        double t0 = nowMs();
        g.idleFor(seconds * 1000);
        std::printf("store fill, window: %d pictures in the folder after %.0f s on the first stage\n", files(),
                    (nowMs() - t0) / 1000);
    }
    Game g(assets, true, true, storeDir.string());
    g.toGameScene();
    for (auto& n : names) visit(g, n);
    auto* store = g.sdl->pictureStore();
    int hits = store->found(), lookups = store->lookups();
    double rate = lookups ? 100.0 * hits / lookups : 0;
    std::printf("store hit rate, window, later launch over every stage: %d of %d (%.1f %%) (target 100 %%) %s\n", hits,
                lookups, rate, hits == lookups ? "OK" : "MISS");
    fs::remove_all(storeDir);
    return 0;
}

int window(const std::string& assets, int runs) {
    double splash = titleVirtualTime(assets) * 1000.0;
    std::vector<double> v;
    std::string self = fs::read_symlink("/proc/self/exe").string();
    for (int i = 0; i < runs; ++i) {
        fs::path out = fs::temp_directory_path() / ("ge_bench_win_" + std::to_string(::getpid()));
        double t0 = nowMs();
        std::string cmd = "'" + self + "' window-child '" + assets + "' " + std::to_string(t0) + " > '" +
                          out.string() + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::printf("launch windowed: could not open a window\n");
            return 1;
        }
        std::ifstream f(out);
        double at = -1, create = 0, start = 0, first = 0, title = 0, c0 = 0;
        f >> at >> create >> start >> first >> title >> c0;
        fs::remove(out);
        if (at < 0) return 1;
        v.push_back(at - t0 - splash);
        std::printf("  run %d: exec to main %.1f ms, window+renderer+audio %.1f ms, Splash load %.1f ms, first "
                    "frame %.1f ms, Title load+frame %.1f ms\n",
                    i + 1, c0 - t0, create, start, first, title);
    }
    line("launch windowed (median of " + std::to_string(runs) + ", splash " + std::to_string(int(splash)) +
             " ms taken off)",
         pct(v, 50), "ms", "<=", 120);
    return 0;
}

// Child: runs the windowed game until the title is drawn, prints the moment.
int windowChild(const std::string& assets) {
    std::string why;
    double c0 = nowMs();
    auto p = plat::SdlPlatform::create(assets, &why);
    double c1 = nowMs();
    if (!p) {
        std::cerr << why << "\n";
        return 1;
    }
    fs::path dir = fs::temp_directory_path() / ("ge_bench_wc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    double at = -1, firstFrame = -1, titleLoad = -1, started = -1;
    {
        eng::Engine e(*p, {assets, (dir / "save.db").string()});
        if (!e.startScene("Splash")) return 1;
        started = nowMs();
        for (int i = 0; i < 100000 && at < 0; ++i) {
            bool wasTitle = e.activeSceneName() == "Title";
            double f0 = nowMs();
            e.frame();
            if (firstFrame < 0 && e.redrewLastFrame()) firstFrame = nowMs();
            if (i < 6 && std::getenv("GE_BENCH_VERBOSE"))
                std::fprintf(stderr, "frame %d: %.1f ms (%s), game time %.3f\n", i, nowMs() - f0,
                             e.redrewLastFrame() ? "drawn" : "idle", e.time());
            if (!wasTitle && e.activeSceneName() == "Title") {
                titleLoad = nowMs() - f0;
                if (std::getenv("GE_BENCH_VERBOSE"))
                    std::fprintf(stderr, "title at game time %.3f s, %.1f ms after the engine started, frame %llu\n",
                                 e.time(), nowMs() - started, (unsigned long long)e.frameCount());
            }
            // The moment the title frame was shown, not the end of the frame's wait.
            if (e.activeSceneName() == "Title" && e.redrewLastFrame()) at = p->sdlRenderer().lastPresentTime() * 1000;
        }
    }
    fs::remove_all(dir);
    std::printf("%.6f %.3f %.3f %.3f %.3f %.6f\n", at, c1 - c0, started - c1, firstFrame - started, titleLoad, c0);
    return at < 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::string assets = argc > 2 ? argv[2] : GE_ASSET_DIR;
    int sink = eng::log().addSink([](eng::LogLevel l, const std::string& s) {
        if (l >= eng::LogLevel::Error) std::cerr << "log: " << s << "\n";
    });
    int rc = 2;
    try {
        if (mode == "stages") rc = stages(assets);
        else if (mode == "tour") rc = tour(assets, false);
        else if (mode == "window-tour") rc = tour(assets, true);
        else if (mode == "idle") rc = idle(assets);
        else if (mode == "pacing") rc = pacing(assets);
        else if (mode == "renderer") {
            std::string why;
            auto p = plat::SdlPlatform::create(assets, &why);
            std::printf("window renderer: %s\n", p ? p->rendererChoice().c_str() : ("none (" + why + ")").c_str());
            rc = p ? 0 : 1;
        }
        else if (mode == "idle-window") rc = idleWindow(assets, argc > 3 ? std::atof(argv[3]) : 20);
        else if (mode == "save") rc = savePoint(assets);
        else if (mode == "fill-window") rc = fillWindow(assets, argc > 3 ? std::atof(argv[3]) : 10);
        else if (mode == "window") rc = window(assets, argc > 3 ? std::atoi(argv[3]) : 5);
        else if (mode == "window-child") rc = windowChild(assets);
        else std::cerr << "usage: ge_bench stages|tour|window-tour|idle|idle-window|fill-window|pacing|renderer|save|window [ASSETS [RUNS]]\n";
    } catch (const std::exception& e) {
        std::cerr << "ge_bench " << mode << ": " << e.what() << "\n";
        rc = 1;
    }
    eng::log().removeSink(sink);
    return rc;
}

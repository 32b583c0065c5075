/*
 * Runs a play script one line at a time against a running game. Each line is split into words, and
 * the first selects a command that queues input on the host, changes game or ad state, or reads a
 * snapshot back. Most commands that act on the game then run frames, because queued input and ad
 * events take effect only there. Log lines and audio gather in one event log until a dump prints
 * and clears it. Problems are thrown as Failure inside and leave the session as CommandError.
 */
#include "driver/driver.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ads/simulator.h"
#include "driver/snapshot.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "game/core/global.h"
#include "game/sound/audio_manager.h"

namespace driver {

using nlohmann::json;

namespace {

// Internal to this file; Session::execute() turns it into the public CommandError, so code in here
// can throw from any depth.
struct Failure {
    std::string reason;
};

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// JSON text for output. A script may put any bytes into a string (and through `set`
// into the game's state); bytes that are not UTF-8 come out as U+FFFD.
std::string text(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// A JSON literal, or a bare word taken as a string. A value nested too deep to
// compare or print is refused.
json parseValue(const std::string& text) {
    std::string why;
    bool tooDeep = false;
    json v = eng::parseJson(text, &why, &tooDeep);
    if (tooDeep) throw Failure{"value " + why};
    // So 5 is a number, "5" in quotes is a string, and the bare word got, which is not JSON,
    // becomes the string "got".
    if (!v.is_discarded()) return v;
    return json(text);
}

bool valuesEqual(const json& a, const json& b) {
    // Numbers match within 1e-6 whatever their JSON type, so 1 equals 1.0 and a float sum need not
    // be exact. The tolerance also holds inside arrays and objects, since those recurse.
    if (a.is_number() && b.is_number()) return std::fabs(a.get<double>() - b.get<double>()) < 1e-6;
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!valuesEqual(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object() && b.is_object()) {
        // With equal sizes, finding every key of a in b proves that the key sets are the same. The
        // contains() test must come before b[k], which on a const object requires the key to
        // exist.
        if (a.size() != b.size()) return false;
        for (auto& [k, v] : a.items())
            if (!b.contains(k) || !valuesEqual(v, b[k])) return false;
        return true;
    }
    return a == b;
}

// Walks a dotted path: status.3 enters the object's status field, then takes element 3 of that
// array. Null means that a step did not exist or tried to go below a plain value. The result
// points into root, so root must outlive it.
const json* lookup(const json& root, const std::string& path) {
    const json* cur = &root;
    std::istringstream in(path);
    std::string part;
    while (std::getline(in, part, '.')) {
        if (cur->is_object()) {
            if (!cur->contains(part)) return nullptr;
            cur = &(*cur)[part];
        } else if (cur->is_array()) {
            char* end = nullptr;
            long i = std::strtol(part.c_str(), &end, 10);
            // The whole part has to be a number: 3x leaves *end at x and is refused, as are
            // negative and out-of-range indexes.
            if (part.empty() || *end || i < 0 || size_t(i) >= cur->size()) return nullptr;
            cur = &(*cur)[size_t(i)];
        } else {
            return nullptr;
        }
    }
    return cur;
}

}  // namespace

class Session::Impl {
public:
    Impl(Host& host, std::function<void(const std::string&)> echoLog) : host_(host) {
        // The sink holds this, so the destructor must remove it before events_ goes away. Lines
        // are recorded from construction on, even before an engine is attached, and an empty echo
        // function is allowed.
        logSink_ = eng::log().addSink([this, echo = std::move(echoLog)](eng::LogLevel, const std::string& line) {
            if (echo) echo(line);
            events_.log.push_back(line);
        });
    }

    ~Impl() { eng::log().removeSink(logSink_); }

    // Setting a limit also restarts the count; attach() does not, so frames run on an earlier
    // engine still count towards it.
    void setFrameLimit(long frames) {
        frameLimit_ = frames;
        framesRun_ = 0;
    }

    void attach(eng::Engine* engine, bool started) {
        engine_ = engine;
        // started_ can be true only with a non-null engine. requirePlay() depends on this when it
        // uses engine_ after testing started_ alone.
        started_ = engine && started;
    }

    // Runs one command; throws Failure. Returns false on quit.
    bool execute(const std::string& line, std::ostream& out) {
        std::ostream& out_ = out;
        auto w = splitWords(line);
        // The line must hold at least one word, since w[0] is read without a check.
        const std::string& cmd = w[0];
        auto arg = [&](size_t i) -> const std::string& {
            if (i >= w.size()) throw Failure{cmd + ": missing argument"};
            return w[i];
        };
        auto rest = [&](size_t from) {
            // Everything after the first `from` words, spacing kept.
            size_t pos = 0;
            // Each round skips blanks and then one word. For "expect a b  c", rest(2) gives "b  c"
            // with both inner spaces. Once the line runs out, pos stays npos and the result is
            // empty.
            for (size_t i = 0; i < from; ++i) {
                pos = line.find_first_not_of(" \t", pos);
                pos = line.find_first_of(" \t", pos);
            }
            return pos == std::string::npos ? std::string() : trim(line.substr(pos));
        };
        if (cmd == "wait") {
            // Rounds up to whole frames: at a target rate of 30, 0.5 seconds is 15 frames and 0.51
            // is 16. The 1e-6 stops a product a hair above 15 from costing an extra frame.
            double n = std::ceil(number(arg(1)) * engine_->targetFrameRate() - 1e-6);
            frames(frameCount(std::max(0.0, n)));
        } else if (cmd == "frames") {
            frames(frameCount(number(arg(1))));
        } else if (cmd == "tap") {
            auto [x, y] = pointOf(rest(1));
            tapAt(x, y);
        } else if (cmd == "tapat") {
            tapAt(float(number(arg(1))), float(number(arg(2))));
        } else if (cmd == "down" || cmd == "up") {
            auto [x, y] = pointOf(rest(1));
            // Checked before queuing, so a failed command leaves no pointer event waiting for a
            // later scene.
            requirePlay();
            pointer(cmd == "down" ? eng::InputEvent::Type::PointerDown : eng::InputEvent::Type::PointerUp, x, y);
            frames(1);
        } else if (cmd == "key") {
            requirePlay();
            std::vector<std::string> keys;
            std::istringstream in(arg(1));
            std::string k;
            // Splits a chord such as a+b and drops empty pieces. All keys go down in one frame and
            // come up in the next, so the game sees them held together.
            while (std::getline(in, k, '+'))
                if (!k.empty()) keys.push_back(k);
            if (keys.empty()) throw Failure{"key: no keys"};
            for (auto& key : keys) host_.queueEvent({eng::InputEvent::Type::KeyDown, 0, 0, key});
            frames(1);
            for (auto& key : keys) host_.queueEvent({eng::InputEvent::Type::KeyUp, 0, 0, key});
            frames(1);
        } else if (cmd == "pause" || cmd == "resume") {
            requirePlay();
            host_.queueEvent({cmd == "pause" ? eng::InputEvent::Type::Pause : eng::InputEvent::Type::Resume, 0, 0, ""});
            frames(1);
        } else if (cmd == "quit") {
            return false;
        } else if (cmd == "network") {
            host_.setNetwork(onOff(arg(1)) ? eng::NetworkStatus::LocalNetwork : eng::NetworkStatus::NotReachable);
        } else if (cmd == "ads") {
            if (arg(1) != "fill") throw Failure{"ads: expected \"ads fill on|off\""};
            ads::Simulator::setFill(onOff(arg(2)));
        } else if (cmd == "ad") {
            bool ok;
            if (arg(1) == "watch") ok = ads::Simulator::watchToEnd();
            else if (arg(1) == "close") ok = ads::Simulator::closeEarly();
            else throw Failure{"ad: expected \"ad watch\" or \"ad close\""};
            if (!ok) throw Failure{"ad " + arg(1) + ": no video on show"};
            // The platform raises its events on the frame loop.
            frames(2);
        } else if (cmd == "set") {
            set(arg(1), rest(2));
        } else if (cmd == "goto") {
            callHandler("Move.OnMove(" + arg(1) + ")");
            frames(1);
        } else if (cmd == "call") {
            callHandler(rest(1));
            frames(1);
        } else if (cmd == "dump") {
            requireEngine();
            // Audio is collected before the snapshot so that the snapshot includes it. Clearing
            // afterwards makes each dump report only what has happened since the last one.
            collectAudio(host_.takeAudio(), events_);
            out_ << "state " << text(snapshot(*engine_, events_)) << "\n";
            events_.clear();
        } else if (cmd == "expect") {
            std::string path = arg(1);
            json want = parseValue(rest(2));
            requireEngine();
            // Unlike dump, this keeps the events, so several expects in a row see the same ones
            // and a later dump still prints them.
            collectAudio(host_.takeAudio(), events_);
            json s = snapshot(*engine_, events_);
            const json* got = lookup(s, path);
            if (!got) throw Failure{"expect " + path + ": no such field"};
            if (!valuesEqual(*got, want)) throw Failure{"expect " + path + ": got " + text(*got) + ", want " + text(want)};
            out_ << "ok " << path << "\n";
        } else if (cmd == "screenshot") {
            std::string file = rest(1);
            if (file.empty()) throw Failure{"screenshot: missing file"};
            requireEngine();
            engine_->markDirty();
            // Draws without running a frame, so the picture shows the present state and the frame
            // count does not move.
            engine_->draw();
            if (!engine_->platform().renderer().saveScreenshot(file)) throw Failure{"screenshot: cannot write " + file};
        } else {
            throw Failure{"unknown command \"" + cmd + "\""};
        }
        return true;
    }

private:
    static double number(const std::string& s) {
        char* end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        // Refuses empty text, trailing characters, infinities, NaN and negative values. Counts,
        // times and the coordinates of tapat all pass through here.
        if (s.empty() || *end || !std::isfinite(v) || v < 0) throw Failure{"not a number: " + s};
        return v;
    }

    // One command runs at most a day of game time; beyond that a count is surely a
    // mistake (and would not fit the frame counter).
    static long frameCount(double n) {
        constexpr double kMax = 30.0 * 60 * 60 * 24;
        // The bound is 30 * 60 * 60 * 24 = 2592000 frames. It is tested before the cast, because
        // converting a double too large for long is undefined. The cast drops fractions, so
        // "frames 2.7" runs 2.
        if (n > kMax) throw Failure{"too many frames (at most " + std::to_string(long(kMax)) + " at once)"};
        return long(n);
    }

    static bool onOff(const std::string& s) {
        if (s == "on") return true;
        if (s == "off") return false;
        throw Failure{"expected on or off, got \"" + s + "\""};
    }

    void requireEngine() {
        if (!engine_) throw Failure{"no game is running"};
    }

    // Stricter than requireEngine(): the game must also have been started and have an active
    // scene.
    void requirePlay() {
        if (!started_ || engine_->activeSceneName().empty()) throw Failure{"no scene is running"};
    }

    void frames(long n) {
        requirePlay();
        for (long i = 0; i < n; ++i) {
            // Tested before each frame, and the count carries over between commands: with a limit
            // of 100 and 98 already run, "frames 5" runs two more and then fails.
            if (frameLimit_ > 0 && framesRun_ >= frameLimit_) throw Failure{"frame limit reached"};
            host_.runFrame(*engine_);
            ++framesRun_;
        }
    }

    void pointer(eng::InputEvent::Type t, float x, float y) { host_.queueEvent({t, x, y, ""}); }

    // Press and release go into separate frames, so the game never gets both in one. The whole tap
    // takes three frames, which count towards the limit.
    void tapAt(float x, float y) {
        requirePlay();
        pointer(eng::InputEvent::Type::PointerDown, x, y);
        frames(1);
        pointer(eng::InputEvent::Type::PointerUp, x, y);
        frames(2);
    }

    std::pair<float, float> pointOf(const std::string& target) {
        if (target.empty()) throw Failure{"missing target"};
        requireEngine();
        // Searches only the controls reported as reachable right now, so a script cannot tap one
        // that the list leaves out. The first match wins when several share a target.
        for (auto& r : reachableControls(*engine_))
            for (auto& t : r.targets)
                if (t == target) return {r.x, r.y};
        throw Failure{"no tappable control: " + target};
    }

    void callHandler(const std::string& target) {
        requireEngine();
        eng::Binding b;
        std::string err;
        if (!eng::Binding::parse(target, &b, &err)) throw Failure{"call: " + err};
        // Checked from the general to the particular, so the message tells an unregistered class,
        // a missing handler and a class with no live component apart.
        const eng::ClassInfo* ci = eng::Registry::get().find(b.className);
        if (!ci) throw Failure{"call: unknown class " + b.className};
        const eng::HandlerInfo* h = ci->handler(b.handler);
        if (!h) throw Failure{"call: " + b.className + " has no handler " + b.handler};
        eng::Component* c = engine_->findComponent(b.className);
        if (!c) throw Failure{"call: no live " + b.className};
        // True when exactly one side has an argument: a handler that takes none was given one, or
        // a handler that needs one got nothing.
        if ((h->arg == eng::ArgKind::None) != !b.hasArg)
            throw Failure{"call: " + b.target() + (b.hasArg ? " takes no argument" : " needs an argument")};
        engine_->call(c->object(), b);
    }

    void set(const std::string& path, const std::string& valueText) {
        json v = parseValue(valueText);
        Global* g = Global::instance;
        auto dot = path.find('.');
        // Splits at the first dot only: status.3 gives head status and tail 3. Without a dot the
        // head is the whole path and the tail is empty, which index() rejects.
        std::string head = path.substr(0, dot);
        std::string tail = dot == std::string::npos ? "" : path.substr(dot + 1);
        auto index = [&](size_t size) {
            char* end = nullptr;
            long i = std::strtol(tail.c_str(), &end, 10);
            if (tail.empty() || *end || i < 0 || size_t(i) >= size) throw Failure{"set " + path + ": no such entry"};
            return size_t(i);
        };
        // Handled before the game state is tested, because these two switches belong to the sound
        // player and work without a Global.
        if (head == "se" || head == "bgm") {
            if (!v.is_boolean()) throw Failure{"set " + path + ": expected true or false"};
            if (!AudioManager::instance) throw Failure{"set " + path + ": no sound player"};
            (head == "se" ? AudioManager::instance->se : AudioManager::instance->bgm) = v.get<bool>();
            return;
        }
        if (!g) throw Failure{"set " + path + ": no game state"};
        if (head == "flags") {
            bool* f = g->flag(tail);
            if (!f) throw Failure{"set " + path + ": no such flag"};
            if (!v.is_boolean()) throw Failure{"set " + path + ": expected true or false"};
            *f = v.get<bool>();
        } else if (head == "status") {
            size_t i = index(g->status.size());
            ItemStatus s = ItemStatus::None;
            if (!v.is_string() || !save::parseStatus(v.get<std::string>(), &s))
                throw Failure{"set " + path + ": expected \"\", got or used"};
            g->status[i] = s;
        } else if (head == "positions" || head == "num_answer") {
            auto& arr = head == "positions" ? g->positions : g->num_answer;
            size_t i = index(arr.size());
            if (!v.is_number_integer()) throw Failure{"set " + path + ": expected an integer"};
            arr[i] = v.get<int>();
        } else if (head == "stage" || head == "presentScene") {
            if (!v.is_string()) throw Failure{"set " + path + ": expected a stage name"};
            // Only the stored name changes; no scene is loaded here.
            g->presentScene = v.get<std::string>();
        } else {
            throw Failure{"set: unknown path " + path};
        }
    }

    Host& host_;
    eng::Engine* engine_ = nullptr;
    EventLog events_;
    int logSink_ = 0;
    bool started_ = false;
    long frameLimit_ = 0;  // 0: none
    long framesRun_ = 0;
};

Session::Session(Host& host, std::function<void(const std::string&)> echoLog)
    : impl_(std::make_unique<Impl>(host, std::move(echoLog))) {}

// Defaulted here and not in the class, because destroying the unique_ptr needs the complete Impl,
// which exists only in this file.
Session::~Session() = default;

void Session::attach(eng::Engine* engine, bool started) { impl_->attach(engine, started); }

void Session::setFrameLimit(long frames) { impl_->setFrameLimit(frames); }

// Returns false only for quit. Exceptions other than Failure pass through unchanged.
bool Session::execute(const std::string& line, std::ostream& out) {
    try {
        return impl_->execute(line, out);
    } catch (const Failure& f) {
        throw CommandError{f.reason};
    }
}

}  // namespace driver

// Monkey play: a random player per seed, driving the game through `--script -`
// and checking after every tap what must always hold (README.md beside this).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Options {
    std::string game;
    unsigned firstSeed = 1;
    int seeds = 3;
    long taps = 1000;  // in all, spread over the seeds
    // Commands of a played game (a driver script); each seed first plays a random number
    // of them, so that its random play starts from somewhere along the way.
    std::vector<std::string> prefix;
    int relaunchPermille = 3;  // chance per action that the player quits and comes back
};

// The commands of a driver script, without comments, blank lines and launch breaks.
bool readScript(const std::string& file, std::vector<std::string>* out) {
    std::ifstream in(file);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        size_t a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos || line[a] == '#' || line.rfind("---", a) == a) continue;
        // The player reads each state itself (a dump's line would be read for the next),
        // and checks what must always hold; a script's expectations lean on its own dumps.
        std::string cmd = line.substr(a);
        if (cmd.rfind("dump", 0) == 0 || cmd.rfind("expect", 0) == 0 || cmd.rfind("screenshot", 0) == 0) continue;
        out->push_back(cmd);
    }
    return true;
}

// One game process, its standard input and output as pipes, its standard error in a file.
class Game {
public:
    Game(const std::string& binary, const fs::path& saveDir, const fs::path& errFile) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) dup2(err, 2);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            std::string dir = saveDir.string();
            execl(binary.c_str(), binary.c_str(), "--headless", "--script", "-", "--save-dir", dir.c_str(),
                  (char*)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Game() {
        if (to_) fclose(to_);
        if (from_) fclose(from_);
        if (pid_ > 0 && !reaped_) { kill(pid_, SIGKILL); waitpid(pid_, nullptr, 0); }
    }
    bool send(const std::string& line) {
        if (fputs((line + "\n").c_str(), to_) < 0) return false;
        return fflush(to_) == 0;
    }
    // The next `state` line, or an empty string when the process went away.
    std::string readState() {
        std::string line;
        for (;;) {
            line.clear();
            int c;
            while ((c = fgetc(from_)) != EOF && c != '\n') line += char(c);
            if (c == EOF && line.empty()) return "";
            if (line.rfind("state ", 0) == 0) return line.substr(6);
        }
    }
    int finish() {
        fclose(to_);
        to_ = nullptr;
        int st = 0;
        waitpid(pid_, &st, 0);
        reaped_ = true;
        if (WIFEXITED(st)) return WEXITSTATUS(st);
        return 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// The game's own log lines; anything else is a fault (an error path that should not
// be reachable by tapping, or a stray debug line).
bool knownLogLine(const std::string& l) {
    static const std::vector<std::regex> forms = {
        std::regex("保存データ消去"),
        std::regex("[0-9]+アイテム番号が間違っています アイテム番号：-?[0-9]+"),
        std::regex("アイテム番号が間違っています アイテム番号：-?[0-9]+"),
        std::regex("アイテム-?[0-9]+は、既に取得済みです。"),
        std::regex("\\S+ : ゲームシーンのプレハブが見つかりません"),
        std::regex("-?[0-9]+"),   // the inventory's reload, one line per slot
        std::regex("[0-9-]{1,4}"),  // the kitchen keypad echoes its display and each character
        std::regex("CLEAR"),
    };
    for (auto& f : forms)
        if (std::regex_match(l, f)) return true;
    return false;
}

std::string sanitizerReport(const fs::path& errFile) {
    std::ifstream in(errFile);
    std::string line, out;
    int keep = 0;
    while (std::getline(in, line)) {
        bool start = line.find("ERROR: AddressSanitizer") != std::string::npos ||
                     line.find("ERROR: LeakSanitizer") != std::string::npos ||
                     line.find("runtime error:") != std::string::npos ||
                     line.find("SUMMARY: ") != std::string::npos;
        if (start) keep = 12;
        if (keep > 0) { out += line + "\n"; --keep; }
    }
    return out;
}

// After a save point the durable store must hold the state in memory.
std::string storeMismatch(const json& s) {
    const json& store = s["store"];
    auto wantStr = [&](const std::string& key, const std::string& v) -> std::string {
        if (!store.contains(key)) return key + " missing from the store";
        if (!store[key].is_string() || store[key].get<std::string>() != v)
            return key + ": store " + store[key].dump() + ", memory \"" + v + "\"";
        return "";
    };
    auto wantInt = [&](const std::string& key, int v) -> std::string {
        if (!store.contains(key)) return key + " missing from the store";
        if (!store[key].is_number_integer() || store[key].get<int>() != v)
            return key + ": store " + store[key].dump() + ", memory " + std::to_string(v);
        return "";
    };
    std::string e;
    for (size_t n = 0; n < s["status"].size() && e.empty(); ++n)
        e = wantStr("status" + std::to_string(n), s["status"][n]);
    for (size_t k = 0; k < s["positions"].size() && e.empty(); ++k)
        e = wantInt("positions" + std::to_string(k), s["positions"][k]);
    if (e.empty()) e = wantStr("presentScene", s["stage"]);
    for (auto& [name, v] : s["flags"].items()) {
        // The one-shot markers are cleared by their reader in memory only; the store
        // learns of it with the next save.
        bool marker = name == "from_s5" || name == "from_animalanima";
        if (marker && !v.get<bool>() && store.contains(name) && store[name] == 1) continue;
        if (e.empty()) e = wantInt(name, v.get<bool>() ? 1 : 0);
    }
    return e;
}

std::string inventoryFault(const json& s) {
    const json& pos = s["positions"];
    const json& status = s["status"];
    for (size_t k = 0; k < pos.size(); ++k) {
        int item = pos[k];
        if (item < 0) continue;
        if (item >= int(status.size())) return "slot " + std::to_string(k) + " holds item " + std::to_string(item);
        if (status[item] != "got")
            return "slot " + std::to_string(k) + " holds item " + std::to_string(item) + " whose status is " +
                   status[item].dump();
        for (size_t j = k + 1; j < pos.size(); ++j)
            if (pos[j] == item)
                return "item " + std::to_string(item) + " in slots " + std::to_string(k) + " and " + std::to_string(j);
    }
    return "";
}

bool savePoint(const json& before, const json& after) {
    return before["stage"] != after["stage"] || before["status"] != after["status"] ||
           before["flags"] != after["flags"];
}

// What the runs covered, for the summary line.
std::set<std::string> g_stages;
long g_savePoints = 0;
long g_relaunches = 0;

struct Failure {
    std::string what;
    std::vector<std::string> commands;
};

// One seed: returns how many taps ran; fills `fail` on the first broken rule.
long playSeed(const Options& o, unsigned seed, long taps, Failure& fail) {
    fs::path work = fs::temp_directory_path() / ("ge-monkey-" + std::to_string(getpid()) + "-" + std::to_string(seed));
    fs::remove_all(work);
    fs::create_directories(work / "save");
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    std::vector<std::string> sent;
    std::map<std::string, int> tapped;
    long done = 0;
    int launches = 0;
    fs::path errFile;
    std::unique_ptr<Game> g;
    auto launch = [&] {
        errFile = work / ("stderr-" + std::to_string(++launches) + ".txt");
        g = std::make_unique<Game>(o.game, work / "save", errFile);
    };
    auto broken = [&](const std::string& why) {
        fail.what = "seed " + std::to_string(seed) + ", after " + std::to_string(done) + " taps: " + why;
        fail.commands = sent;
    };
    // Ends the running game; false (with the fault told) when it did not end cleanly.
    auto finish = [&]() -> bool {
        int rc = g->finish();
        std::string report = sanitizerReport(errFile);
        if (!report.empty() && fail.what.empty()) broken("sanitizer report");
        if (rc != 0 && fail.what.empty()) broken("exit status " + std::to_string(rc));
        if (!fail.what.empty()) {
            std::ifstream in(errFile);
            std::vector<std::string> tail;
            for (std::string l; std::getline(in, l);) tail.push_back(l);
            size_t from = tail.size() > 15 ? tail.size() - 15 : 0;
            std::string t;
            for (size_t i = from; i < tail.size(); ++i) t += "  " + tail[i] + "\n";
            fail.what += "\n" + (report.empty() ? "standard error ends:\n" + t : report) + "\n";
        }
        g.reset();
        return fail.what.empty();
    };
    auto run = [&](const std::string& cmd) { sent.push_back(cmd); return g->send(cmd); };
    auto state = [&](json& s) -> bool {
        if (!g->send("dump")) return false;
        std::string line = g->readState();
        if (line.empty()) return false;
        s = json::parse(line, nullptr, false);
        return !s.is_discarded();
    };
    auto logFault = [&](const json& s) -> bool {
        for (auto& l : s["log"])
            if (!knownLogLine(l)) { broken("unexpected log line: " + l.get<std::string>()); return true; }
        return false;
    };

    launch();
    // A new game, or a game played some way along the given script.
    size_t lead = 0;
    if (!o.prefix.empty()) lead = rng() % (o.prefix.size() + 1);
    if (lead < 2) {
        run("wait 4.1");
        run("tap TitleManager.PushStartButton");
    }
    for (size_t i = 0; i < lead; ++i) run(o.prefix[i]);
    json prev, cur;
    if (!state(prev)) broken("the game stopped before the first dump (crash or failed command)");
    else logFault(prev);
    // A state line without the contract's fields is a fault too, not a crash here.
    try {
        while (fail.what.empty() && done < taps) {
            if (int(rng() % 1000) < o.relaunchPermille) {
                // Quit and come back: the game goes on from what its store held.
                sent.push_back("--- launch");  // the scenario format's launch break
                if (!finish()) break;
                launch();
                run("wait 4.1");
                if (!state(cur)) { broken("the game stopped at the title after a relaunch"); break; }
                // What the last session left on disk is what it had in memory...
                json saved = cur["store"];
                prev["store"] = saved;
                if (std::string e = storeMismatch(prev); !e.empty()) {
                    broken("quitting lost progress: " + e);
                    break;
                }
                bool resume = false;
                for (auto& c : cur["controls"]) resume |= c == "TitleManager.OnLoadBtn";
                run(resume ? "tap TitleManager.OnLoadBtn" : "tap TitleManager.PushStartButton");
                if (!state(cur)) { broken("the game stopped after Continue"); break; }
                if (logFault(cur)) break;
                // ...and Continue brings back what is on disk.
                if (resume) {
                    cur["store"] = saved;
                    if (std::string e = storeMismatch(cur); !e.empty()) {
                        broken("Continue did not bring back the save: " + e);
                        break;
                    }
                }
                prev = std::move(cur);
                continue;
            }
            // Pick the next action from what is on screen now.
            const json& controls = prev["controls"];
            std::string video = prev["ads"]["video"];
            std::string cmd;
            if (video == "showing" && chance(70)) {
                cmd = chance(50) ? "ad watch" : "ad close";
            } else if (chance(5) || controls.empty()) {
                cmd = "wait 0.5";
            } else {
                std::vector<std::string> pick = controls.get<std::vector<std::string>>();
                if (prev["scene"] == "HintScene" && chance(30)) {
                    std::vector<std::string> out;
                    for (auto& c : pick)
                        if (c.find("Back") != std::string::npos || c.find("Close") != std::string::npos) out.push_back(c);
                    if (!out.empty()) pick = out;
                }
                // Half the time favour controls tapped least on this view, so the
                // player wanders further than pure chance takes it.
                std::string where = prev["stage"].get<std::string>() + "|" + prev["view"].get<std::string>() + "|";
                size_t at = rng() % pick.size();
                if (chance(50)) {
                    std::vector<double> w;
                    for (auto& c : pick) w.push_back(1.0 / (1 + tapped[where + c]));
                    at = std::discrete_distribution<size_t>(w.begin(), w.end())(rng);
                }
                ++tapped[where + pick[at]];
                cmd = "tap " + pick[at];
                ++done;
            }
            if (!run(cmd) || !state(cur)) { broken("the game stopped (crash or failed command)"); break; }
            if (logFault(cur)) break;
            if (std::string e = inventoryFault(cur); !e.empty()) { broken(e); break; }
            g_stages.insert(cur["stage"].get<std::string>());
            if (savePoint(prev, cur) && ++g_savePoints)
                if (std::string e = storeMismatch(cur); !e.empty()) { broken("after a save point, " + e); break; }
            prev = std::move(cur);
        }
    } catch (const json::exception& e) {
        broken(std::string("state line not as documented: ") + e.what());
    }
    g_relaunches += launches - 1;
    if (g) finish();
    fs::remove_all(work);
    return done;
}

int usage() {
    std::cerr << "usage: ge_monkey --game BINARY [--seeds N] [--taps TOTAL] [--first-seed S]\n"
                 "                 [--from SCRIPT] [--relaunch PERMILLE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        try {
            if (a == "--game" && (v = next())) o.game = v;
            else if (a == "--seeds" && (v = next())) o.seeds = std::stoi(v);
            else if (a == "--taps" && (v = next())) o.taps = std::stol(v);
            else if (a == "--first-seed" && (v = next())) o.firstSeed = unsigned(std::stoul(v));
            else if (a == "--relaunch" && (v = next())) o.relaunchPermille = std::stoi(v);
            else if (a == "--from" && (v = next())) {
                if (!readScript(v, &o.prefix) || o.prefix.empty()) {
                    std::cerr << "cannot read commands from " << v << "\n";
                    return 2;
                }
            } else return usage();
        } catch (const std::exception&) {
            std::cerr << "bad value for " << a << "\n";
            return usage();
        }
    }
    if (o.game.empty() || o.seeds < 1 || o.taps < 1 || o.relaunchPermille < 0 || o.relaunchPermille > 1000)
        return usage();
    signal(SIGPIPE, SIG_IGN);

    auto t0 = std::chrono::steady_clock::now();
    long total = 0;
    int failed = 0;
    for (int i = 0; i < o.seeds; ++i) {
        unsigned seed = o.firstSeed + unsigned(i);
        long share = o.taps / o.seeds + (i < o.taps % o.seeds ? 1 : 0);
        Failure f;
        total += playSeed(o, seed, share, f);
        if (!f.what.empty()) {
            ++failed;
            // The whole run as a play scenario, to replay it with tests/play/run_play.sh.
            fs::path replay = fs::temp_directory_path() / ("ge-monkey-fail-" + std::to_string(seed) + ".play");
            {
                std::ofstream out(replay);
                for (auto& c : f.commands) out << c << "\n";
            }
            std::cerr << "FAIL " << f.what << "all commands: " << replay.string() << "\ncommands (last 40 of "
                      << f.commands.size() << "):\n";
            size_t from = f.commands.size() > 40 ? f.commands.size() - 40 : 0;
            for (size_t c = from; c < f.commands.size(); ++c) std::cerr << "  " << f.commands[c] << "\n";
        }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("monkey: %ld taps over %d seeds from %u in %.1f s (%.0f taps/s), %zu stages seen, %ld save points "
                "checked, %ld relaunches, %d failed\n",
                total, o.seeds, o.firstSeed, secs, secs > 0 ? total / secs : 0.0, g_stages.size(), g_savePoints,
                g_relaunches, failed);
    std::string seen;
    for (auto& st : g_stages) seen += (seen.empty() ? "" : " ") + st;
    std::printf("monkey: stages seen: %s\n", seen.c_str());
    return failed ? 1 : 0;
}

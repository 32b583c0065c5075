// The play driver: runs the game headless from a script of player actions and
// reports its state as JSON. The command set and snapshot fields are a public
// contract (documented in the README); extend them only compatibly, and add every
// change a script can see to the README's "Changes to the driver".
#pragma once
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/snapshot.h"
#include "engine/platform.h"

namespace eng {
class Engine;
}

namespace driver {

struct Options {
    std::string script;    // a file, or "-" for standard input, read line by line
    std::string saveDir;
    std::string language;  // the system language the game sees
    std::string assetRoot;
    std::string firstScene = "Splash";
    // Frames the whole script may run; 0 for no limit. A command that would go past it
    // fails like any other (fuzzing keeps each input short this way).
    long frameLimit = 0;
};

// Runs the script; returns the process exit status (0 ok, 1 failed command, 2 bad
// script file).
int run(const Options& options, std::ostream& out, std::ostream& err);

// What the commands need of the backend they drive: the headless one for --script,
// the browser's for the page's test handle.
class Host {
public:
    virtual ~Host() = default;
    virtual void queueEvent(const eng::InputEvent& e) = 0;
    virtual void setNetwork(eng::NetworkStatus status) = 0;
    // What the audio device was asked to play since the last call.
    virtual eng::AudioRecord takeAudio() = 0;
    // One frame of a command (`frames 1`, half a tap, ...).
    virtual void runFrame(eng::Engine& engine) = 0;
};

// A failed command: the reason, as printed after "error: <line>: ".
struct CommandError {
    std::string reason;
};

// Runs commands one at a time against a live engine. It collects the log from the
// moment it is made, so make it before the engine to see the store's first lines.
class Session {
public:
    // echoLog gets every log line as it is written (the headless run prints it).
    Session(Host& host, std::function<void(const std::string&)> echoLog);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The engine to drive; `started` says whether its first scene loaded.
    void attach(eng::Engine* engine, bool started);
    // Frames all commands together may run from now on; 0 (the default) for no limit.
    void setFrameLimit(long frames);
    // Runs one command line (trimmed, not blank, not a comment); what it prints goes
    // to out. Returns false for quit. Throws CommandError.
    bool execute(const std::string& line, std::ostream& out);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace driver

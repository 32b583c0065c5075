// The play driver: runs the game headless from a script of player actions and
// reports its state as JSON. The command set and snapshot fields are a public
// contract (documented in the README); extend them only compatibly.
#pragma once
#include <istream>
#include <memory>
#include <ostream>
#include <string>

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

}  // namespace driver

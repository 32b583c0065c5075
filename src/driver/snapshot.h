// The state snapshot printed by `dump` and read by `expect`.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace eng {
class Engine;
class Object;
}

namespace driver {

// Events since the last dump.
struct EventLog {
    std::vector<int> sounds;
    std::vector<int> music;
    int stoppedSe = 0;
    std::vector<std::string> log;
    void clear() { *this = EventLog(); }
};

// Adds what the audio device played to `events`, as sound numbers.
void collectAudio(const eng::AudioRecord& heard, EventLog& events);

nlohmann::json snapshot(eng::Engine& engine, const EventLog& events);

// Controls a tap could reach now, topmost first, with their TARGET names.
struct Reachable {
    eng::Object* object;
    std::vector<std::string> targets;
    float x, y;  // a point where a tap reaches it
};
std::vector<Reachable> reachableControls(eng::Engine& engine);

}  // namespace driver

#include "engine/log.h"

#include <algorithm>

namespace eng {

void Log::write(LogLevel level, const std::string& line) {
    // Copy so a sink may remove itself while being called.
    auto sinks = sinks_;
    for (auto& [id, sink] : sinks) sink(level, line);
}

int Log::addSink(Sink sink) {
    sinks_.emplace_back(nextId_, std::move(sink));
    return nextId_++;
}

void Log::removeSink(int id) {
    sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(), [id](auto& s) { return s.first == id; }),
                 sinks_.end());
}

Log& log() {
    static Log instance;
    return instance;
}

}  // namespace eng

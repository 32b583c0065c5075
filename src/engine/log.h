// Engine log: info and error lines, fanned out to sinks.
// The headless build prints them on stderr; the driver also collects them for its snapshot.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace eng {

enum class LogLevel { Info, Error };

class Log {
public:
    using Sink = std::function<void(LogLevel, const std::string&)>;

    void info(const std::string& line) { write(LogLevel::Info, line); }
    void error(const std::string& line) { write(LogLevel::Error, line); }
    void write(LogLevel level, const std::string& line);

    // Returns an id for removeSink.
    int addSink(Sink sink);
    void removeSink(int id);

private:
    std::vector<std::pair<int, Sink>> sinks_;
    int nextId_ = 1;
};

// The process-wide log.
Log& log();

}  // namespace eng

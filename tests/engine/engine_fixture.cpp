/*
 * Keeps the record that the engine tests check: a probe's note adds a "what:who:extra" line to one
 * journal shared by the whole process, then calls the hook, which can therefore already read that
 * line.
 */
#include "engine_fixture.h"

namespace enginetest {

std::vector<std::string>& journal() {
    static std::vector<std::string> j;
    return j;
}

std::vector<std::string> journalOf(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    // Journal order is kept, and the break stops an entry that matches two prefixes from being
    // listed twice.
    for (auto& e : journal())
        for (const char* p : prefixes)
            if (e.rfind(p, 0) == 0) { out.push_back(e); break; }
    return out;
}

std::function<void(Probe&, const std::string&)>& Probe::hook() {
    static std::function<void(Probe&, const std::string&)> h;
    return h;
}

void Probe::note(const std::string& what, const std::string& extra) {
    journal().push_back(what + ":" + who() + (extra.empty() ? "" : ":" + extra));
    if (hook()) hook()(*this, what);
}

ENG_REGISTER(Probe, c) {
    c.field("label", &Probe::label);
    c.handler("Tap", &Probe::Tap);
    c.handler("Down", &Probe::Down);
    c.handler("Up", &Probe::Up);
    c.handler("Num", &Probe::Num);
    c.handler("Say", &Probe::Say);
    c.handler("Pick", &Probe::Pick);
}

}  // namespace enginetest

// Writes game-save rounds into a store until it is killed. After each completed flush
// it prints the round on stdout, so the parent knows what must have reached the disk.
// It carries on from the round it finds in the store.
#include <unistd.h>

#include <cstdio>

#include "engine/log.h"
#include "kill_round.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <store file>\n", argv[0]);
        return 2;
    }
    eng::log().addSink([](eng::LogLevel level, const std::string& line) {
        if (level == eng::LogLevel::Error) std::fprintf(stderr, "store_kill_worker: %s\n", line.c_str());
    });
    eng::PrefStore store(argv[1]);
    for (int r = store.getInt("round", 0) + 1;; ++r) {
        if (storetest::roundErasesFirst(r)) store.eraseAll();
        for (const auto& [key, value] : storetest::roundValues(r)) {
            if (const int* i = std::get_if<int>(&value)) store.setInt(key, *i);
            else store.setString(key, std::get<std::string>(value));
        }
        if (!store.flush()) return 1;
        // One write per line: the parent never sees half a number.
        char line[16];
        int n = std::snprintf(line, sizeof line, "%d\n", r);
        if (write(STDOUT_FILENO, line, n) != n) return 1;
    }
}

// One round of the kill test: the keys of a game save, each value derived from the
// round number, so a store holding a mix of two rounds shows it.
#pragma once
#include <map>
#include <string>

#include "engine/store.h"

namespace storetest {

// Every fifth round starts with eraseAll, like a new game, and then leaves out "bonus":
// an erase that was not committed together with the sets would show.
inline bool roundErasesFirst(int r) { return r % 5 == 0; }

inline std::map<std::string, eng::StoreValue> roundValues(int r) {
    std::map<std::string, eng::StoreValue> v;
    const std::string rs = std::to_string(r);
    v["round"] = r;
    v["presentScene"] = "scene" + rs;
    // Lengths vary from round to round so rows move between pages.
    for (int i = 0; i < 30; ++i)
        v["status" + std::to_string(i)] = "r" + rs + "/" + std::to_string(i) + std::string((r * 7 + i) % 23, '.');
    for (int k = 0; k < 10; ++k) v["positions" + std::to_string(k)] = r * 10 + k;
    for (int f = 0; f < 25; ++f) v["flag" + std::to_string(f)] = (r + f) % 2 ? r : -r;
    if (!roundErasesFirst(r)) v["bonus"] = r;
    return v;
}

}  // namespace storetest

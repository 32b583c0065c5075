// Power cuts under the store: at a random write or sync the machine stops, and what
// was written since each file's last sync is dropped, kept or torn sector by sector
// (the fault layer's simulated disk). After each cut the store must open without
// setting anything aside and hold one whole save: the last one whose flush returned,
// or the one being flushed when the power went.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

#include "engine/fault_vfs.h"
#include "engine/store.h"
#include "kill_round.h"
#include "store_test_util.h"

namespace fs = std::filesystem;
namespace fv = eng::faultvfs;
using storetest::LogCapture;
using storetest::ScratchDir;

namespace {

unsigned long envNumber(const char* name, unsigned long def) {
    const char* s = std::getenv(name);
    return s && *s ? std::strtoul(s, nullptr, 10) : def;
}

void putRound(eng::PrefStore& s, int r) {
    if (storetest::roundErasesFirst(r)) s.eraseAll();
    for (const auto& [key, value] : storetest::roundValues(r)) {
        if (const int* i = std::get_if<int>(&value)) s.setInt(key, *i);
        else s.setString(key, std::get<std::string>(value));
    }
}

TEST(StorePower, CutLeavesTheLastReturnedSaveOrTheOneInFlightWhole) {
    const unsigned long cuts = envNumber("GE_POWER_CUTS", 1000);
    const unsigned long seed = envNumber("GE_POWER_SEED", std::random_device{}());
    std::cout << "StorePower: " << cuts << " cuts, seed " << seed << " (GE_POWER_SEED repeats a run)" << std::endl;
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));

    ScratchDir dir;
    const fs::path path = dir.path / "save" / "save.db";
    fv::install();
    fv::watch(dir.path.string());
    fv::reset();
    fv::simulatePowerLoss(true);

    int lastReturned = 0;  // round of the last flush that returned true
    int inFlight = -1;     // round whose flush the cut interrupted, or -1
    int cutsMade = 0, inFlightKept = 0, duringClose = 0;
    std::string lastCut;
    auto started = std::chrono::steady_clock::now();

    for (unsigned long n = 0; cutsMade < static_cast<int>(cuts) && !HasFailure(); ++n) {
        // Now and then from no file at all, so cuts also land while it is made.
        if (n % 40 == 0) {
            fs::remove_all(path.parent_path());
            fv::simulatePowerLoss(true);
            lastReturned = 0;
            inFlight = -1;
        }
        SCOPED_TRACE("session " + std::to_string(n) + " after the cut: " + lastCut);
        {
            LogCapture log;
            eng::PrefStore store(path.string());
            ASSERT_TRUE(log.errors.empty()) << "opening after the cut logged:\n" << log.all();
            for (auto& e : fs::directory_iterator(path.parent_path()))
                ASSERT_EQ(e.path().filename().string().find(".bad-"), std::string::npos) << e.path() << " set aside";
            const int r = store.getInt("round", 0);
            const auto expected = r == 0 ? std::map<std::string, eng::StoreValue>{} : storetest::roundValues(r);
            ASSERT_TRUE(store.snapshot() == expected) << "round " << r << " is not whole";
            ASSERT_TRUE(r == lastReturned || r == inFlight)
                << "found round " << r << ", last returned " << lastReturned << ", in flight " << inFlight;
            inFlightKept += r == inFlight;
            lastReturned = r;
            inFlight = -1;

            // A few saves, then a close (which folds the log into the file); the cut
            // may come in any of them, or not at all.
            const int saves = std::uniform_int_distribution<int>(1, 6)(rng);
            fv::cutPowerAt(std::uniform_int_distribution<int>(1, 40)(rng));
            for (int i = 0; i < saves; ++i) {
                const int next = lastReturned + 1;
                putRound(store, next);
                const bool ok = store.flush();
                if (fv::powerIsOff()) {
                    inFlight = next;
                    break;
                }
                ASSERT_TRUE(ok) << "flush of round " << next << " failed with the power on";
                lastReturned = next;
            }
        }
        if (fv::powerIsOff()) {
            ++cutsMade;
            duringClose += inFlight < 0;
        }
        lastCut = fv::lastFault() + "; " + fv::restorePower(static_cast<unsigned>(rng()));
    }
    fv::uninstall();
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "StorePower: " << cutsMade << " cuts (" << duringClose << " while closing), the save in flight kept "
              << inFlightKept << " times, " << seconds << " s" << std::endl;
}

}  // namespace

// Kills a writing process at random moments and checks that the store it leaves
// opens cleanly and holds exactly one whole round, no older than the last one the
// writer reported flushed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

#include "kill_round.h"
#include "store_test_util.h"

// Runs the worker over and over with its stdout on a pipe, kills it after a randomly drawn number
// of reports and a short delay, then reopens the store in this process to judge what survived. The
// round found after one kill is the base for the next worker, so one store lives through several
// kills. The order matters: kill, reap, drain the pipe, and only then open the store.
extern char** environ;

namespace fs = std::filesystem;
using storetest::LogCapture;
using storetest::ScratchDir;

namespace {

// Unsigned number from the environment, or def when unset.
unsigned long envNumber(const char* name, unsigned long def) {
    const char* s = std::getenv(name);
    if (!s || !*s) return def;
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 10);
    // strtoul accepts a minus sign and wraps the value, so that is refused along with trailing
    // text such as 12x. The failure recorded here also keeps the kill loop from starting, since it
    // tests HasFailure.
    if (*end || *s == '-') {
        ADD_FAILURE() << name << "=\"" << s << "\" is not a number; using " << def;
        return def;
    }
    return v;
}

// The worker's stdout: complete lines, each the number of a flushed round.
struct Reports {
    explicit Reports(int fd) : fd(fd) {}
    int fd;
    std::string partial;
    std::vector<int> rounds;
    bool eof = false;

    // Waits up to timeoutMs for more output; false on timeout.
    bool readSome(int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        // A closed pipe also wakes poll, so the end of the output reaches read below and is not
        // taken for a timeout.
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            eof = true;
            return true;
        }
        partial.append(buf, static_cast<size_t>(n));
        // If 7 and 8 arrive as whole lines and a 9 without its newline, 7 and 8 are pushed and 9
        // stays in partial for the next read.
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1))
            rounds.push_back(std::atoi(partial.substr(0, nl).c_str()));
        return true;
    }
};

// Keys whose value is not the one expected, for the failure message.
std::string differences(const std::map<std::string, eng::StoreValue>& got,
                        const std::map<std::string, eng::StoreValue>& want) {
    auto show = [](const eng::StoreValue& v) {
        return std::holds_alternative<int>(v) ? std::to_string(std::get<int>(v)) : '"' + std::get<std::string>(v) + '"';
    };
    std::string out;
    for (auto& [k, v] : want) {
        auto it = got.find(k);
        if (it == got.end()) out += " " + k + " missing;";
        else if (it->second != v) out += " " + k + "=" + show(it->second) + ";";
    }
    for (auto& [k, v] : got)
        if (!want.count(k)) out += " " + k + " extra;";
    return out;
}

TEST(StoreKill, KilledWriterLeavesOneWholeFlushedRound) {
    const unsigned long kills = envNumber("GE_KILL_ROUNDS", 1000);
    const unsigned long seed = envNumber("GE_KILL_SEED", std::random_device{}());
    std::cout << "StoreKill: " << kills << " kills, seed " << seed << " (GE_KILL_SEED repeats a run)" << std::endl;
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));

    ScratchDir dir;
    const fs::path path = dir.path / "save" / "prefs.db";
    const std::string worker = GE_STORE_KILL_WORKER;
    int verified = 0;  // round found in the store after the previous kill
    int beforeFirstReport = 0, afterCommitBeforeReport = 0;
    auto started = std::chrono::steady_clock::now();

    for (unsigned long kill = 0; kill < kills && !HasFailure(); ++kill) {
        // Now and then start from no file at all, so kills also land while it is created.
        if (kill % 10 == 0) {
            // Takes any files the store keeps beside prefs.db as well. verified returns to 0 with
            // it, because an empty store counts as round 0.
            fs::remove_all(path.parent_path());
            verified = 0;
        }
        // Kill after the start or after the first or second report, 0-30 ms later.
        const int afterReports = std::uniform_int_distribution<int>(0, 2)(rng);
        const int delayMs = std::uniform_int_distribution<int>(0, 30)(rng);
        SCOPED_TRACE("kill " + std::to_string(kill) + ": " + std::to_string(delayMs) + " ms after report " +
                     std::to_string(afterReports) + ", store at round " + std::to_string(verified));

        int out[2];
        // Close-on-exec keeps the worker from inheriting the pipe ends; the dup2 copy on its
        // stdout does not carry the flag and stays open.
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string pathArg = path.string();
        char* argv[] = {const_cast<char*>(worker.c_str()), const_cast<char*>(pathArg.c_str()), nullptr};
        pid_t pid = -1;
        int rc = posix_spawn(&pid, worker.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or the pipe would never reach end of file and the
        // drain after the kill would not finish.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            FAIL() << "cannot start " << worker << ": " << std::strerror(rc);
        }

        Reports reports(out[0]);
        // With afterReports 0 this does not wait at all. A timeout only leaves the loop, so the
        // worker is still killed and reaped before the count is asserted.
        while (!reports.eof && static_cast<int>(reports.rounds.size()) < afterReports)
            if (!reports.readSome(10000)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        // The writer must be gone before the store is reopened. The loop below then collects
        // reports still sitting in the pipe; missing them would make lastReported too low.
        waitpid(pid, &status, 0);
        while (!reports.eof) reports.readSome(10000);
        close(out[0]);

        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the worker ended by itself (status " << status << ") after " << reports.rounds.size() << " rounds";
        ASSERT_GE(static_cast<int>(reports.rounds.size()), afterReports) << "no report within 10 s";
        // If the store held round 12, the reports must run 13, 14 and so on without a gap.
        for (size_t i = 0; i < reports.rounds.size(); ++i)
            ASSERT_EQ(reports.rounds[i], verified + 1 + static_cast<int>(i)) << "the worker did not resume from "
                                                                                 "the round in the store";
        const int lastReported = reports.rounds.empty() ? verified : reports.rounds.back();

        LogCapture log;
        eng::PrefStore store(path.string());
        ASSERT_TRUE(log.errors.empty()) << "opening after the kill logged:\n" << log.all();
        for (auto& e : fs::directory_iterator(path.parent_path()))
            ASSERT_EQ(e.path().filename().string().find(".bad-"), std::string::npos) << e.path() << " was set aside";

        // Without a round key r is 0 and the store must be entirely empty, so stray keys from a
        // half-written first round fail too.
        const int r = store.getInt("round", 0);
        const auto expected = r == 0 ? std::map<std::string, eng::StoreValue>{} : storetest::roundValues(r);
        ASSERT_TRUE(store.snapshot() == expected)
            << "the store does not hold round " << r << " whole; keys that differ:" << differences(store.snapshot(), expected);
        ASSERT_TRUE(store.readDurable() == expected);
        // With 14 reported, 14 or 15 may be found: the kill can land after the flush of 15 but
        // before its line is written. 13 would be a lost flush, and 16 cannot occur because the
        // worker starts it only after reporting 15.
        ASSERT_TRUE(r == lastReported || r == lastReported + 1)
            << "found round " << r << ", the worker reported " << lastReported << " flushed";

        beforeFirstReport += reports.rounds.empty();
        afterCommitBeforeReport += r == lastReported + 1;
        // An unreported round counts too: if 15 was found, the next worker must report 16 first.
        verified = r;
    }
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "StoreKill: " << beforeFirstReport << " kills before the first report, " << afterCommitBeforeReport
              << " between a commit and its report, " << seconds << " s" << std::endl;
}

}  // namespace

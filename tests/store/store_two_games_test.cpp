// One writer per save folder: while a game plays on a folder, a second one started on
// it (headless or windowed) says so in one line and exits 3, and the first one's save
// is what the first one made.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/store.h"

namespace fs = std::filesystem;

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1;  // its stdin (ours to write), its stdout+stderr (ours to read)
};

// Starts the game with args, its display taken away so no window can open.
Child start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c.in = in[1];
    c.out = out[0];
    return c;
}

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

int waitFor(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void say(const Child& c, const std::string& lines) {
    ASSERT_EQ(write(c.in, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
}

struct Second {
    const char* what;
    std::vector<std::string> args;  // after the game and its save folder
};

class TwoGames : public ::testing::TestWithParam<Second> {};

TEST_P(TwoGames, TheSecondRefusesAndTheFirstsSaveIsIntact) {
    const fs::path dir = fs::temp_directory_path() / ("ge_two_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string game = GE_GAME;

    // The first plays on, reading its script from us: it holds the folder until we say quit.
    Child first = start({game, "--headless", "--script", "-", "--save-dir", dir.string()});
    ASSERT_GT(first.pid, 0);
    say(first, "wait 4.1\ntap TitleManager.PushStartButton\ncall Item.OnGet(5)\nexpect store.status5 got\n");
    // Its lock is taken before its first frame; its first dump says it plays.
    say(first, "dump\n");
    std::string seen;
    char ch;
    while (!(seen.find("state ") != std::string::npos && seen.back() == '\n') && read(first.out, &ch, 1) == 1)
        seen += ch;
    ASSERT_NE(seen.find("state "), std::string::npos) << seen;

    std::vector<std::string> args{game};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.insert(args.end(), {"--save-dir", dir.string()});
    Child second = start(args);
    close(second.in);
    const std::string said = readAll(second.out);
    EXPECT_EQ(waitFor(second.pid), 3);
    EXPECT_EQ(said, "Garden Escape is already running with the save folder " + dir.string() + "\n");

    say(first, "call Item.OnGet(6)\nquit\n");
    close(first.in);
    const std::string firstSaid = seen + readAll(first.out);
    EXPECT_EQ(waitFor(first.pid), 0) << firstSaid;
    auto saved = eng::PrefStore((dir / "save.db").string()).readDurable();
    EXPECT_EQ(saved["status5"], eng::StoreValue(std::string("got")));
    EXPECT_EQ(saved["status6"], eng::StoreValue(std::string("got")));

    // With the first gone, the folder is free again.
    Child third = start({game, "--headless", "--script", "-", "--save-dir", dir.string()});
    say(third, "quit\n");
    close(third.in);
    readAll(third.out);
    EXPECT_EQ(waitFor(third.pid), 0);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Store, TwoGames,
                         ::testing::Values(Second{"headless", {"--headless", "--script", "-"}},
                                           Second{"windowed", {}}),
                         [](const auto& info) { return std::string(info.param.what); });

// A killed holder frees the folder: the kernel drops its lock.
TEST(FolderLock, IsFreedWhenItsHolderIsKilled) {
    const fs::path dir = fs::temp_directory_path() / ("ge_lock_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        char ok = eng::lockSaveFolder(dir.string()) == eng::FolderLock::Taken ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(eng::lockSaveFolder(dir.string()), eng::FolderLock::HeldElsewhere);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(eng::lockSaveFolder(dir.string()), eng::FolderLock::Taken);
    fs::remove_all(dir);
}

}  // namespace

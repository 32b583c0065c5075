#include "game/core/settings.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"

namespace settings {

namespace {

const std::map<std::string, std::string>& defaults() {
    static const std::map<std::string, std::string> d = {
        {"store_page_url", "https://garden-escape.example.com/store"},
        {"privacy_policy_url", "https://garden-escape.example.com/privacy"},
        {"banner_unit_id", "sim-app-pub-3940256099942544/6300978111"},
        {"reward_unit_id", "sim-app-pub-3940256099942544/5224354917"},
    };
    return d;
}

std::map<std::string, std::string> g_values;
bool g_loaded = false;

const std::string& value(const std::string& key) {
    if (!g_loaded) {
        std::string path = eng::Engine::current() ? eng::engine().store().path() : "";
        auto slash = path.rfind('/');
        load(slash == std::string::npos ? "." : path.substr(0, slash));
    }
    auto it = g_values.find(key);
    return it != g_values.end() ? it->second : defaults().at(key);
}

// Four short addresses and ids fit many times over; anything bigger is not ours.
constexpr off_t kMaxBytes = 64 * 1024;
// Unknown keys named one by one in the log before they are only counted.
constexpr int kUnknownNamed = 5;

// A key as JSON would write it, cut short: the log stays one readable line a key.
std::string quoted(const std::string& key) {
    std::string q = nlohmann::json(key.substr(0, 40)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return key.size() > 40 ? q + "..." : q;
}

// The file's text, or nullopt (logged) when it is not a regular file of a sane size.
// Opened without blocking, so a FIFO or a device in its place cannot stall the launch.
std::optional<std::string> readSmallFile(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) eng::log().error(file + ": cannot open (" + std::strerror(errno) + "); using the built-in settings");
        return std::nullopt;
    }
    struct stat st;
    std::optional<std::string> text;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        eng::log().error(file + ": not a regular file; using the built-in settings");
    } else if (st.st_size > kMaxBytes) {
        eng::log().error(file + ": " + std::to_string(st.st_size) + " bytes, more than the " +
                         std::to_string(kMaxBytes) + " a settings file may have; using the built-in settings");
    } else {
        std::string buf(static_cast<std::size_t>(kMaxBytes) + 1, '\0');
        std::size_t got = 0;
        for (;;) {
            ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (got == buf.size()) break;
        }
        if (got > static_cast<std::size_t>(kMaxBytes)) {  // grew since fstat
            eng::log().error(file + ": more than " + std::to_string(kMaxBytes) + " bytes; using the built-in settings");
        } else {
            buf.resize(got);
            text = std::move(buf);
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

void load(const std::string& folder) {
    g_loaded = true;
    g_values.clear();
    std::string file = folder + "/settings.json";
    auto text = readSmallFile(file);
    if (!text) return;  // no overrides
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        eng::log().error(file + ": not a JSON object; using the built-in settings");
        return;
    }
    int unknown = 0;
    for (auto& [k, v] : j.items()) {
        if (!defaults().count(k)) {
            if (++unknown <= kUnknownNamed) eng::log().error(file + ": unknown setting " + quoted(k) + " ignored");
        } else if (!v.is_string()) {
            eng::log().error(file + ": setting \"" + k + "\" must be a string; ignored");
        } else {
            g_values[k] = v.get<std::string>();
        }
    }
    if (unknown > kUnknownNamed)
        eng::log().error(file + ": " + std::to_string(unknown) + " unknown settings ignored in all");
}

std::string storePageUrl() { return value("store_page_url"); }
std::string privacyPolicyUrl() { return value("privacy_policy_url"); }
std::string bannerUnitId() { return value("banner_unit_id"); }
std::string rewardUnitId() { return value("reward_unit_id"); }

}  // namespace settings

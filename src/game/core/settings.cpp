#include "game/core/settings.h"

#include <fstream>
#include <map>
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

}  // namespace

void load(const std::string& folder) {
    g_loaded = true;
    g_values.clear();
    std::string file = folder + "/settings.json";
    std::ifstream in(file);
    if (!in) return;  // no overrides
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        eng::log().error(file + ": not a JSON object; using the built-in settings");
        return;
    }
    for (auto& [k, v] : j.items()) {
        if (!defaults().count(k)) {
            eng::log().error(file + ": unknown setting \"" + k + "\" ignored");
        } else if (!v.is_string()) {
            eng::log().error(file + ": setting \"" + k + "\" must be a string; ignored");
        } else {
            g_values[k] = v.get<std::string>();
        }
    }
}

std::string storePageUrl() { return value("store_page_url"); }
std::string privacyPolicyUrl() { return value("privacy_policy_url"); }
std::string bannerUnitId() { return value("banner_unit_id"); }
std::string rewardUnitId() { return value("reward_unit_id"); }

}  // namespace settings

// Settings with built-in defaults; a settings.json in the save folder overrides any
// of them. A file that cannot be read is logged and ignored.
#pragma once
#include <string>

namespace settings {

std::string storePageUrl();
std::string privacyPolicyUrl();
std::string bannerUnitId();
std::string rewardUnitId();

// Reads <folder>/settings.json again (tests; the game reads it once at launch).
void load(const std::string& folder);

}  // namespace settings

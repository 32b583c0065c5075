// The system language for Platform::systemLanguage().
#pragma once
#include <string>

namespace plat {

// The user's first language: SDL's preferred locales, then LC_ALL, LC_MESSAGES and
// LANG; "en" when none of them names one.
std::string detectSystemLanguage();

}  // namespace plat

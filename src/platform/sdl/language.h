// Language codes for Platform::systemLanguage().
#pragma once
#include <string>

namespace plat {

// The ISO 639 language of a locale name, lower case: "ja_JP.UTF-8" -> "ja",
// "pt-BR" -> "pt", "EN" -> "en". Empty for "C", "POSIX" or anything that does not
// start with two or three letters.
std::string languageCode(const std::string& locale);

// The user's first language: SDL's preferred locales, then LC_ALL, LC_MESSAGES and
// LANG; "en" when none of them names one.
std::string detectSystemLanguage();

}  // namespace plat

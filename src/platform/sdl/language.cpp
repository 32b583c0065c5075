#include "platform/sdl/language.h"

#include <SDL.h>

#include <cstdlib>

namespace plat {

std::string languageCode(const std::string& locale) {
    std::string code;
    for (char c : locale) {
        if (c == '_' || c == '-' || c == '.' || c == '@') break;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return "";
        code += static_cast<char>(c | 0x20);
    }
    if (code.size() < 2 || code.size() > 3) return "";
    return code;
}

std::string detectSystemLanguage() {
    if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
        std::string found;
        for (SDL_Locale* l = locales; l->language && found.empty(); ++l) found = languageCode(l->language);
        SDL_free(locales);
        if (!found.empty()) return found;
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (!value || !*value) continue;
        // The first one set decides, as it does for the C library.
        std::string code = languageCode(value);
        return code.empty() ? "en" : code;
    }
    return "en";
}

}  // namespace plat

#include "platform/sdl/language.h"

#include <SDL.h>

#include <cstdlib>

#include "engine/platform.h"

namespace plat {

std::string detectSystemLanguage() {
    if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
        std::string found;
        for (SDL_Locale* l = locales; l->language && found.empty(); ++l) found = eng::languageCode(l->language);
        SDL_free(locales);
        if (!found.empty()) return found;
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (!value || !*value) continue;
        // The first one set decides, as it does for the C library.
        std::string code = eng::languageCode(value);
        return code.empty() ? "en" : code;
    }
    return "en";
}

}  // namespace plat

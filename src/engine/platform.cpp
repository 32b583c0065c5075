/*
 * Checks an address by its scheme, first host character and forbidden bytes, and cuts a locale
 * name down to its language letters.
 */
#include "engine/platform.h"

#include <cctype>

namespace eng {

bool isWebAddress(const std::string& url) {
    std::string lower;
    for (char c : url.substr(0, 8)) lower += char(std::tolower(static_cast<unsigned char>(c)));
    size_t hostStart;
    if (lower.rfind("https://", 0) == 0) hostStart = 8;
    else if (lower.rfind("http://", 0) == 0) hostStart = 7;
    else return false;
    if (url.size() <= hostStart) return false;
    char first = url[hostStart];
    if (first == '/' || first == '?' || first == '#' || first == ':') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
    return true;
}

std::string languageCode(const std::string& locale) {
    std::string code;
    for (char c : locale) {
        if (c == '_' || c == '-' || c == '.' || c == '@') break;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return "";
        // Setting bit 0x20 lowercases an ASCII letter: 'J' (0x4A) becomes 'j' (0x6A).
        code += static_cast<char>(c | 0x20);
    }
    if (code.size() < 2 || code.size() > 3) return "";
    return code;
}

}  // namespace eng

// Text layout that every renderer shares: where lines break. A renderer measures;
// this decides.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace eng {

struct CodePoint {
    char32_t c;
    std::size_t at, len;  // bytes in the text
};

// Malformed bytes come out as U+FFFD one byte each, so nothing is skipped.
std::vector<CodePoint> decodeUtf8(const std::string& s);

// Breaks text into lines no wider than `wrap` as `width` measures them (0: only at
// newlines). Breaks at spaces, which end their line unseen, and between Japanese
// characters, never before 、。」ー or small kana, after 「（ or between a number or
// Latin word and the Japanese after it (4回), nor inside a katakana word that fits
// on a line (ヒント); a word wider than the line is cut between characters.
std::vector<std::string> breakLines(const std::string& text, int wrap,
                                    const std::function<int(const std::string&)>& width);

}  // namespace eng

/*
 * Breaks UTF-8 text into lines that fit a given width, for Japanese as well as for text with
 * spaces. breakLines() splits at newlines, decodes each paragraph with decodeUtf8() and fills each
 * line as far as the small character tests allow. Work is done on code point indexes, and the byte
 * offsets stored with them cut the result out of the original text. Widths come from the caller's
 * function, so their unit only has to match wrap.
 */
#include "engine/line_break.h"

#include <cctype>

namespace eng {

namespace {

bool isCjk(char32_t c) {
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
           (c >= 0xff00 && c <= 0xffef) || (c >= 0x20000 && c <= 0x2ffff);
}

// The list ends at a zero, so a zero character is never found in it.
bool inList(char32_t c, const char32_t* list) {
    for (; *list; ++list)
        if (*list == c) return true;
    return false;
}

// A line never starts with these...
bool noBreakBefore(char32_t c) {
    return inList(c, U"、。，．・：；？！ー―…‥）」』】〕〉》〙〗”’ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々ゝゞヽヾ"
                     U"）］｝,.;:!?)]}%");
}
// ...nor ends with these.
bool noBreakAfter(char32_t c) { return inList(c, U"（「『【〔〈《〘〖“‘（［｛([{"); }

bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Katakana and its long mark: a word of them stays whole where it fits.
bool isKatakana(char32_t c) { return c >= 0x30a0 && c <= 0x30ff; }

}  // namespace

std::vector<CodePoint> decodeUtf8(const std::string& s) {
    std::vector<CodePoint> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length, and 0 marks a byte that cannot start a character. For E3
        // 81 82 the length is 3, the lead leaves 3, and the two following bytes make it 0x3042.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            unsigned char f = static_cast<unsigned char>(s[i + k]);
            ok = (f >> 6) == 2;
            c = (c << 6) | (f & 0x3f);
        }
        if (!ok) {
            // A bad sequence uses up one byte and decoding resumes at the next, so the stored
            // offsets still cover the whole input without gaps.
            out.push_back({0xfffd, i, 1});
            ++i;
            continue;
        }
        out.push_back({c, i, n});
        i += n;
    }
    return out;
}


std::vector<std::string> breakLines(const std::string& text, int wrap,
                                    const std::function<int(const std::string&)>& width) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (true) {
        std::size_t nl = text.find('\n', from);
        std::string para = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        std::vector<CodePoint> cps = decodeUtf8(para);
        auto piece = [&](std::size_t a, std::size_t b) {  // code points [a, b), trailing spaces dropped
            while (b > a && isSpace(cps[b - 1].c)) --b;
            if (b <= a) return std::string();
            return para.substr(cps[a].at, cps[b - 1].at + cps[b - 1].len - cps[a].at);
        };
        // Needs i of at least 1 and below the size, because it looks at both neighbours.
        auto breakBefore = [&](std::size_t i) {  // may a line end just before cps[i]?
            char32_t prev = cps[i - 1].c, next = cps[i].c;
            if (isSpace(next)) return false;  // spaces stay with the line before
            if (isSpace(prev)) return true;
            if (!isCjk(prev) && !isCjk(next)) return false;
            if (isKatakana(prev) && isKatakana(next)) return false;
            // A number or a Latin word keeps what follows it: 4回, aを.
            if (prev < 0x80 && std::isalnum(static_cast<unsigned char>(prev))) return false;
            return !noBreakBefore(next) && !noBreakAfter(prev);
        };
        std::size_t start = 0;
        if (wrap <= 0) {
            lines.push_back(piece(0, cps.size()));
        } else {
            while (start < cps.size()) {
                // A lastBreak of 0 means that nothing fitted yet; real candidates start at 1.
                std::size_t lastBreak = 0, i = start + 1;
                for (; i <= cps.size(); ++i) {
                    if (i < cps.size() && !breakBefore(i)) continue;
                    // A candidate end: [start, i) must fit.
                    if (width(piece(start, i)) <= wrap) {
                        // Keeps the furthest end that fits; the first one that does not ends the
                        // search. With one unit per character and a wrap of 5, "ab cd ef" fits at
                        // 3 and 6 but not at 8, giving "ab cd" and then "ef".
                        lastBreak = i;
                        continue;
                    }
                    break;
                }
                std::size_t end = lastBreak;
                // Taking at least one code point moves start forward even when wrap is narrower
                // than a single character.
                if (end == 0) {
                    // Not even the first piece fits: cut it where it overflows.
                    end = start + 1;
                    while (end < cps.size() && width(piece(start, end + 1)) <= wrap) ++end;
                }
                lines.push_back(piece(start, end));
                start = end;
                while (start < cps.size() && isSpace(cps[start].c)) ++start;
            }
            // The loop above adds nothing for an empty paragraph, so blank lines and a final
            // newline get their empty line here.
            if (cps.empty()) lines.emplace_back();
        }
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    return lines;
}

}  // namespace eng

#include "engine/line_break.h"

#include <gtest/gtest.h>

// Line breaking on its own, every character one unit wide.
TEST(LineBreaks, AtSpacesAndBetweenJapaneseCharactersButNeverBeforeClosingMarks) {
    auto width = [](const std::string& s) {
        int n = 0;
        for (unsigned char c : s) n += (c & 0xc0) != 0x80;
        return n;
    };
    using Lines = std::vector<std::string>;
    struct Case { const char* text; int wrap; Lines lines; };
    const Case cases[] = {
        {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
        {"aaa   bbb", 3, {"aaa", "bbb"}},                 // spaces end their line unseen
        {"abcdefgh", 3, {"abc", "def", "gh"}},            // a word longer than the line is cut
        {"あいうえお", 2, {"あい", "うえ", "お"}},
        {"あい。うえ", 2, {"あ", "い。", "うえ"}},        // 。 never starts a line
        {"「あい」です", 3, {"「あ", "い」で", "す"}},    // 「 never ends one, 」 never starts one
        {"OKを押す", 3, {"OKを", "押す"}},               // never inside OK
        {"見て、ヒントを", 5, {"見て、", "ヒントを"}},    // a katakana word stays whole...
        {"アイウエオカ", 4, {"アイウエ", "オカ"}},        // ...unless it is wider than the line
        {"白4回と", 2, {"白", "4回", "と"}},              // a number keeps its counter
        {"ab\n\ncd", 10, {"ab", "", "cd"}},
        {"ab\ncd ef", 0, {"ab", "cd ef"}},                // no wrap: newlines only
        {"", 5, {""}},
    };
    for (auto& c : cases) EXPECT_EQ(eng::breakLines(c.text, c.wrap, width), c.lines) << c.text << " at " << c.wrap;
}

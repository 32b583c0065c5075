// SVG text rewritten before the loader: a dashed shape is drawn as its dashes drawn
// one by one by hand, the last one (cut short by the end of the outline) included;
// a band's document leaves out only shapes that cannot reach the band.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/sdl/raster_pool.h"
#include "platform/sdl/svg_rewrite.h"
#include "raster_diff.h"

namespace {

const std::string kHead = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)";

SDL_Surface* raster(const std::string& svg) {
    plat::RasterPool pool(0);
    std::string why;
    SDL_Surface* s =
        pool.take(pool.submit(std::make_shared<std::vector<unsigned char>>(svg.begin(), svg.end()), 200, 200), &why,
                  nullptr);
    EXPECT_TRUE(s) << why;
    return s;
}

std::string point(double cx, double cy, double r, double angle) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f %.6f", cx + r * std::cos(angle), cy + r * std::sin(angle));
    return buf;
}

// Dashes of `on` and gaps of `off` along a circle's arc from `from` radians (growing
// angles, the way y grows first), as separate arcs.
std::string arcDashes(double cx, double cy, double r, double from, double length, double on, double off) {
    std::string d;
    for (double s = 0; s < length; s += on + off) {
        double e = std::min(s + on, length);
        d += "M " + point(cx, cy, r, from + s / r) + " A " + std::to_string(r) + " " + std::to_string(r) + " 0 0 1 " +
             point(cx, cy, r, from + e / r) + " ";
    }
    return d;
}

struct Case {
    const char* what;
    std::string dashed, drawn;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class DashTest : public ::testing::TestWithParam<Case> {};

TEST_P(DashTest, IsItsDashesDrawnByHand) {
    const Case& c = GetParam();
    SDL_Surface* a = raster(kHead + c.dashed + "</svg>");
    SDL_Surface* b = raster(kHead + c.drawn + "</svg>");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->w, b->w);
    // The loader flattens curves into chords that sag up to about a quarter pixel, and
    // where the chords fall depends on where a curve was cut, so a curved edge may move
    // by that much (a quarter of full contrast, with rounding). A dash that is missing,
    // misplaced or misshapen moves an edge by a pixel or more.
    rasterdiff::Diff d = rasterdiff::compare(a, b);
    EXPECT_LE(d.worst, 64 + rasterdiff::kRounding) << d;
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
}

const double kPi = 3.14159265358979323846;
const std::string kStroke = R"( fill="none" stroke="#c03020" stroke-width="5")";

INSTANTIATE_TEST_SUITE_P(
    Shapes, DashTest,
    ::testing::Values(
        Case{"a circle, its last dash cut short",
             R"(<circle cx="50" cy="50" r="40" stroke-dasharray="20 10")" + kStroke + "/>",
             "<path d=\"" + arcDashes(50, 50, 40, 0, 2 * kPi * 40, 20, 10) + "\"" + kStroke + "/>"},
        Case{"an arc in path data, with round caps",
             R"(<path d="M 10 60 A 40 40 0 0 1 90 60" stroke-dasharray="30 10" stroke-linecap="round")" + kStroke +
                 "/>",
             "<path d=\"" + arcDashes(50, 60, 40, kPi, kPi * 40, 30, 10) + "\" stroke-linecap=\"round\"" + kStroke +
                 "/>"},
        Case{"a line, one number repeated",
             R"(<path d="M 5 50 h 90" stroke-dasharray="15")" + kStroke + "/>",
             R"(<path d="M 5 50 H 20 M 35 50 H 50 M 65 50 H 80")" + kStroke + "/>"},
        // From the group: the pattern and its offset. The fill stays under the dashes;
        // a dash going round a corner keeps its join.
        Case{"a filled rectangle, pattern and offset inherited",
             R"(<g stroke-dasharray="50 20" stroke-dashoffset="10" stroke="#333" stroke-width="4">)"
             R"(<rect x="10" y="10" width="80" height="60" fill="#99cc66"/></g>)",
             R"(<rect x="10" y="10" width="80" height="60" fill="#99cc66"/>)"
             R"(<path d="M10 10 H50 M70 10 H90 V40 M90 60 V70 H50 M30 70 H10 V40 M10 20 V10")"
             R"( fill="none" stroke="#333" stroke-width="4"/>)"},
        Case{"a pattern in error is a solid stroke",
             R"(<g stroke-dasharray="10 10"><circle cx="50" cy="50" r="30" stroke-dasharray="5 -3")" + kStroke +
                 "/></g>",
             R"(<circle cx="50" cy="50" r="30")" + kStroke + "/>"},
        Case{"a pattern of nothing but zeros is a solid stroke",
             R"(<polygon points="20,20 80,20 50,80" stroke-dasharray="0 0")" + kStroke + "/>",
             R"(<polygon points="20,20 80,20 50,80")" + kStroke + "/>"}));

TEST(SvgDash, PicturesWithoutDashesAreLeftAlone) {
    std::vector<unsigned char> out{'x'};
    for (std::string doc : {kHead + "<circle r=\"5\" stroke=\"#000\"/></svg>",
                            kHead + "<circle r=\"5\" stroke=\"#000\" stroke-dasharray=\"none\"/></svg>",
                            // Dashes on a stroke that is off are never drawn.
                            kHead + "<circle r=\"5\" stroke-dasharray=\"4 4\"/></svg>"}) {
        EXPECT_FALSE(plat::expandDashes(std::vector<unsigned char>(doc.begin(), doc.end()), &out)) << doc;
        EXPECT_EQ(out, std::vector<unsigned char>{'x'});
    }
}

TEST(SvgDash, BadMarkupIsHandedOnWithoutHarm) {
    const std::string stroke = R"( stroke="#000" stroke-dasharray="3 1")";
    for (std::string doc : {kHead + "<rect width=\"10\" height=\"10\"" + stroke,           // cut off
                            kHead + "<rect width=\"10\" height=\"10\" stroke=\"#000\" stroke-dasharray=\"3 1",
                            kHead + "<path d=\"M 0 0 A 1 1 0 2 3 4 4 L\"" + stroke + "/></svg>",
                            kHead + "<path d=\"M 1e38 0 L -1e38 9 C 1 2 3\"" + stroke + "/></svg>",
                            kHead + "<line x2=\"50%\" y2=\"9\"" + stroke + "/></svg>",
                            kHead + "<!-- <rect" + stroke + "/> --><![CDATA[<]]><circle r=\"9\"" + stroke + "/></svg>",
                            // A pattern finer than anything: stroked solid, not cut into billions.
                            kHead + "<line x2=\"1e6\" stroke=\"#000\" stroke-dasharray=\"1e-6\"/></svg>"}) {
        std::vector<unsigned char> out;
        plat::expandDashes(std::vector<unsigned char>(doc.begin(), doc.end()), &out);
        EXPECT_LT(out.size(), 4 * doc.size() + 4096) << doc;
        SDL_Surface* s = raster(doc);  // the loader may refuse it; nothing worse
        if (s) SDL_FreeSurface(s);
    }
}

TEST(SvgBand, LeavesOutOnlyShapesThatCannotReachTheBand) {
    // Columns [100, 200), one per user unit.
    struct Case {
        const char* element;
        bool kept;
    };
    for (auto c : {Case{R"x(<rect x="300" width="10" height="10"/>)x", false},
                   Case{R"x(<rect width="50" height="10"/>)x", false},
                   Case{R"x(<rect width="99" height="10"/>)x", true},  // its antialiasing may reach
                   Case{R"x(<rect x="203" width="10" height="10"/>)x", false},
                   Case{R"x(<circle cx="150" cy="5" r="5"/>)x", true},
                   Case{R"x(<polygon points="0,0 40,0 20,9"/>)x", false},
                   Case{R"x(<path d="M 0 0 C 0 0 120 0 40 9"/>)x", true},  // a control point reaches
                   // A stroke reaches as far as the loader may push a join.
                   Case{R"x(<line x1="80" x2="80" y2="9" stroke="#000" stroke-width="2"/>)x", true},
                   Case{R"x(<line x1="20" x2="20" y2="9" stroke="#000" stroke-width="2"/>)x", false},
                   Case{R"x(<g stroke="#000" stroke-width="6"><line x1="30" x2="30" y2="9"/></g>)x", true},
                   Case{R"x(<g transform="translate(250 0)"><rect x="-100" width="10" height="10"/></g>)x", true},
                   Case{R"x(<g transform="translate(400)"><rect width="10" height="10"/></g>)x", false},
                   Case{R"x(<g transform="rotate(90)"><rect y="-150" width="10" height="10"/></g>)x", true},
                   Case{R"x(<g transform="rotate(90)"><rect y="-50" width="10" height="10"/></g>)x", false},
                   Case{R"x(<g transform="scale(2)"><rect x="60" width="10" height="10"/></g>)x", true},
                   Case{R"x(<rect x="300" width="10" height="10" transform="spin(3)"/>)x", true},
                   Case{R"x(<rect x="300" width="10%" height="10"/>)x", true},
                   Case{R"x(<path d="M 300 0 L 310 10 Q"/>)x", true},  // path data in error
                   Case{R"x(<rect x="300" width="10" height="10"><title>t</title></rect>)x", true},
                   Case{R"x(<switch><rect x="300" width="10" height="10"/></switch>)x", true}}) {
        std::string doc = kHead + "<g id=\"before\"/>" + c.element + "<g id=\"after\"/></svg>";
        std::vector<unsigned char> bytes(doc.begin(), doc.end());
        std::string band = plat::shapesReaching(bytes, kHead.size(), 0, 1, 100, 200);
        // Everything else stays as it was, groups included.
        std::string element = c.element, shape = element;
        for (const char* name : {"<rect", "<circle", "<line", "<polygon", "<path"}) {
            std::size_t at = element.find(name);
            if (at == std::string::npos) continue;
            std::size_t end = element.find('>', at);
            shape = element.substr(at, end + 1 - at);
            if (!c.kept) element.erase(at, end + 1 - at);
            break;
        }
        EXPECT_EQ(band, "<g id=\"before\"/>" + element + "<g id=\"after\"/></svg>") << c.element << ": " << shape;
    }
}

}  // namespace

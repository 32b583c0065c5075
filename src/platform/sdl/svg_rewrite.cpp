/*
 * Edits SVG markup as text, without building a document tree. walkTags() copies what is not a
 * start tag straight through and hands each start tag it can read to a callback, which appends its
 * replacement to the result. expandDashes() and shapesReaching() are the two callers; both keep a
 * stack with one entry per open element, so that a shape sees the stroke settings it inherits. For
 * a dashed shape the attributes become an Outline of lines and cubics, Dasher cuts that into
 * pieces, and writeTag() turns them back into markup. shapesReaching() uses the same outlines,
 * under the transforms in force, to leave out shapes that fall outside a horizontal range.
 */
#include "platform/sdl/svg_rewrite.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace plat {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Dashes and gaps one shape may be cut into; a finer pattern is stroked solid.
constexpr double kMaxDashes = 100000;

struct Pt {
    double x = 0, y = 0;
};

// The comparison is exact, with no tolerance. It decides whether a closing edge has to be walked
// and whether an arc goes nowhere, and even a tiny edge counts there.
bool same(const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }

// A piece of an outline from the previous end point: a line to p, or a cubic.
struct Seg {
    // c1 and c2 mean something only when cubic is set. The start point is not stored, so whoever
    // walks the segments must carry the previous end point along.
    bool cubic = false;
    Pt c1, c2, p;
};

// The edge that closes a subpath is not in segs; closed only records that there is one. Code that
// measures or draws the outline has to add the edge from the last point back to start itself.
struct Subpath {
    Pt start;
    std::vector<Seg> segs;
    bool closed = false;
};

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A string of nothing but spaces gives an empty one: the first loop runs a up to b, and the second
// then has nothing left to take off.
std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && space(s[a])) ++a;
    while (b > a && space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// A run of separators counts as one, commas included, so "1,,2" reads as two numbers. i can end up
// at s.size(), so callers test it before they index.
void skipSeparators(const std::string& s, std::size_t& i) {
    while (i < s.size() && (space(s[i]) || s[i] == ',')) ++i;
}

// One number at s[i] (after separators), read by hand so that "1.5.5" is 1.5 then .5.
bool readNumber(const std::string& s, std::size_t& i, double* v) {
    // On failure *v is untouched and i has moved past separators only, so the caller can look at
    // the text that did not read.
    skipSeparators(s, i);
    std::size_t b = i, j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    bool digits = false;
    while (j < s.size() && digit(s[j])) ++j, digits = true;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && digit(s[j])) ++j, digits = true;
    }
    if (!digits) return false;
    // The exponent is taken only when a digit follows the e and its optional sign. "2em" therefore
    // reads as 2 with "em" left over for the unit check.
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t e = j + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < s.size() && digit(s[e])) {
            j = e;
            while (j < s.size() && digit(s[j])) ++j;
        }
    }
    // strtod sees just the characters scanned above, so words it would accept by itself, such as
    // "inf" or "nan", never get to it. A number too large for a double, like "1e999", comes back
    // infinite and is refused.
    double got = std::strtod(s.substr(b, j - b).c_str(), nullptr);
    if (!std::isfinite(got)) return false;
    *v = got;
    i = j;
    return true;
}

// An arc flag: a single 0 or 1, which need not be followed by a separator.
bool readFlag(const std::string& s, std::size_t& i, bool* f) {
    // Exactly one character is consumed, so compact arc data splits rightly: "0110 20" is flag 0,
    // flag 1, then the point 10, 20.
    skipSeparators(s, i);
    if (i >= s.size() || (s[i] != '0' && s[i] != '1')) return false;
    *f = s[i++] == '1';
    return true;
}

// A length in user units: a bare number or one in px.
bool length(const std::string& text, double* v) {
    // *v is already written when the unit is refused: "5em" stores 5 and returns false. A caller
    // with a default must put it back itself. Only outer spaces are trimmed, so "5 px" is refused
    // as well.
    std::string s = trim(text);
    std::size_t i = 0;
    if (!readNumber(s, i, v)) return false;
    std::string unit = s.substr(i);
    return unit.empty() || unit == "px";
}

// ---- outlines --------------------------------------------------------------------

class Outline {
public:
    // In drawing order. A move with nothing drawn after it leaves a subpath without segments,
    // which the dasher passes over without output.
    std::vector<Subpath> subpaths;

    void moveTo(Pt p) {
        subpaths.push_back(Subpath{p, {}, false});
        cur_ = p;
    }
    void lineTo(Pt p) {
        open().segs.push_back(Seg{false, {}, {}, p});
        cur_ = p;
    }
    void cubicTo(Pt c1, Pt c2, Pt p) {
        open().segs.push_back(Seg{true, c1, c2, p});
        cur_ = p;
    }
    // The current point goes back to the start of the subpath, so a relative command after "z" is
    // measured from there. The next line or cubic then opens a new subpath at that point instead
    // of adding to the closed one.
    void close() {
        if (subpaths.empty()) return;
        subpaths.back().closed = true;
        cur_ = subpaths.back().start;
    }
    Pt current() const { return cur_; }

    // The elliptical arc of SVG's path data, as cubics of at most a quarter turn.
    void arcTo(double rx, double ry, double degrees, bool large, bool sweep, Pt p) {
        // Turns the end points, radii and flags into a centre with a start angle and a turn, then
        // emits one cubic for each part of the turn. An arc that ends where it starts draws
        // nothing, and one with a zero radius is a straight line.
        Pt p0 = cur_;
        if (same(p0, p)) return;
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        if (rx == 0 || ry == 0) {
            lineTo(p);
            return;
        }
        double phi = degrees * kPi / 180, cs = std::cos(phi), sn = std::sin(phi);
        // Half the chord, then turned by -phi, so that the ellipse's axes line up with x and y and
        // the chord's midpoint is the origin.
        double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
        double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
        double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
        // lambda above 1 means the radii are too short to span the chord, so both grow by the same
        // factor until they just do. With radii of 5 and end points 20 apart, x1 is 10, lambda is
        // 100 / 25 = 4, and the radii become 10.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        // After such a scaling num is about zero and rounding can push it below; k = 0 then puts
        // the centre on the chord's midpoint and keeps sqrt away from a negative number.
        double k = (num > 0 && den > 0) ? std::sqrt(num / den) : 0;
        // Two ellipses pass through both end points, with centres on opposite sides of the chord.
        // The two flags together pick one, and changing the sign of k switches between them.
        if (large == sweep) k = -k;
        double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
        double cx = cs * cxp - sn * cyp + (p0.x + p.x) / 2, cy = sn * cxp + cs * cyp + (p0.y + p.y) / 2;
        auto angle = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry, vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
        // a is where the arc starts on the unrotated ellipse and da is how far it turns. atan2
        // gives da within half a turn either way, so the next two lines bring its sign into step
        // with sweep: a da of +90 degrees without sweep becomes -270.
        double a = angle(1, 0, ux, uy), da = angle(ux, uy, vx, vy);
        if (!sweep && da > 0) da -= 2 * kPi;
        if (sweep && da < 0) da += 2 * kPi;
        // The 1e-9 absorbs rounding, so that a quarter turn computed as slightly more than one
        // quarter stays one cubic. The max keeps n at 1 or above for a very small turn, since step
        // divides by it.
        int n = std::max(1, int(std::ceil(std::fabs(da) / (kPi / 2) - 1e-9)));
        // t scales the tangent to the length of a cubic's control handle. For a quarter turn it is
        // 4/3 * tan(22.5 degrees), about 0.5523, the same factor the circle and ellipse code uses.
        double step = da / n, t = 4.0 / 3.0 * std::tan(step / 4);
        auto at = [&](double th) {
            return Pt{cx + rx * std::cos(th) * cs - ry * std::sin(th) * sn,
                      cy + rx * std::cos(th) * sn + ry * std::sin(th) * cs};
        };
        // The derivative of at() by the angle. With a negative step t is negative too, so the
        // handles point the right way for either direction.
        auto tangent = [&](double th) {
            return Pt{-rx * std::sin(th) * cs - ry * std::cos(th) * sn, -rx * std::sin(th) * sn + ry * std::cos(th) * cs};
        };
        for (int i = 0; i < n; ++i) {
            double a0 = a + i * step, a1 = a0 + step;
            // The last piece ends on p itself and not on the computed point. Rounding then does
            // not carry into the next segment, and a path that returns to its start is still seen
            // as doing so by same().
            Pt e0 = at(a0), e1 = i == n - 1 ? p : at(a1), d0 = tangent(a0), d1 = tangent(a1);
            cubicTo(Pt{e0.x + t * d0.x, e0.y + t * d0.y}, Pt{e1.x - t * d1.x, e1.y - t * d1.y}, e1);
        }
    }

private:
    // The subpath to draw into: after a close (or before any move), a new one from
    // the current point.
    Subpath& open() {
        if (subpaths.empty() || subpaths.back().closed) subpaths.push_back(Subpath{cur_, {}, false});
        return subpaths.back();
    }
    // Begins at the origin, so a line drawn before there was a move starts from 0, 0.
    Pt cur_;
};

// SVG path data; like every renderer, stops at the first error and keeps what came
// before. True when all of it was read.
bool parsePath(const std::string& d, Outline* o) {
    // Each turn of the loop reads one command with its operands. The operands are read in full
    // before the outline is touched, so a command that breaks off halfway adds nothing.
    std::size_t i = 0;
    char cmd = 0;
    Pt lastCtrl;      // the second control point of the last C/S, or the control of Q/T
    char lastKind = 0;  // 'C' or 'Q' when lastCtrl means something
    for (;;) {
        skipSeparators(d, i);
        if (i >= d.size()) return true;
        char c = d[i];
        // A letter sets the command; without one the previous command repeats with new operands.
        // After a close there is nothing to repeat, so a number there is an error.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            cmd = c;
            ++i;
            if (c == 'Z' || c == 'z') {
                o->close();
                lastKind = 0;
                continue;
            }
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            return false;
        }
        bool rel = std::islower(static_cast<unsigned char>(cmd));
        // Taken once per command, before its operands: the three pairs of a relative "c" are all
        // offsets from the same start point, not from one another.
        Pt cur = o->current();
        auto pt = [&](Pt* p) {
            double x, y;
            if (!readNumber(d, i, &x) || !readNumber(d, i, &y)) return false;
            *p = rel ? Pt{cur.x + x, cur.y + y} : Pt{x, y};
            return true;
        };
        char kind = 0;
        switch (std::toupper(static_cast<unsigned char>(cmd))) {
            case 'M': {
                Pt p;
                if (!pt(&p)) return false;
                o->moveTo(p);
                cmd = rel ? 'l' : 'L';  // further pairs are lines
                break;
            }
            case 'L': {
                Pt p;
                if (!pt(&p)) return false;
                o->lineTo(p);
                break;
            }
            case 'H': {
                double x;
                if (!readNumber(d, i, &x)) return false;
                o->lineTo(Pt{rel ? cur.x + x : x, cur.y});
                break;
            }
            case 'V': {
                double y;
                if (!readNumber(d, i, &y)) return false;
                o->lineTo(Pt{cur.x, rel ? cur.y + y : y});
                break;
            }
            case 'C': {
                Pt c1, c2, p;
                if (!pt(&c1) || !pt(&c2) || !pt(&p)) return false;
                o->cubicTo(c1, c2, p);
                lastCtrl = c2;
                kind = 'C';
                break;
            }
            case 'S': {
                Pt c2, p;
                if (!pt(&c2) || !pt(&p)) return false;
                // The first control point is the last one mirrored through the current point: at
                // 10, 0 with a previous control at 8, 3 it is 12, -3. When the command before was
                // not a C or S, it is the current point itself.
                Pt c1 = lastKind == 'C' ? Pt{2 * cur.x - lastCtrl.x, 2 * cur.y - lastCtrl.y} : cur;
                o->cubicTo(c1, c2, p);
                lastCtrl = c2;
                kind = 'C';
                break;
            }
            case 'Q':
            case 'T': {
                Pt q, p;
                if (std::toupper(static_cast<unsigned char>(cmd)) == 'Q') {
                    if (!pt(&q)) return false;
                } else {
                    // The mirrored point is stored as lastCtrl further down, so a chain of T
                    // commands keeps mirroring from one to the next.
                    q = lastKind == 'Q' ? Pt{2 * cur.x - lastCtrl.x, 2 * cur.y - lastCtrl.y} : cur;
                }
                if (!pt(&p)) return false;
                // A quadratic is raised to a cubic with the same shape: each control point lies
                // two thirds of the way from its end point to q.
                o->cubicTo(Pt{cur.x + 2.0 / 3.0 * (q.x - cur.x), cur.y + 2.0 / 3.0 * (q.y - cur.y)},
                           Pt{p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y)}, p);
                lastCtrl = q;
                kind = 'Q';
                break;
            }
            case 'A': {
                double rx, ry, rot;
                bool large, sweep;
                Pt p;
                if (!readNumber(d, i, &rx) || !readNumber(d, i, &ry) || !readNumber(d, i, &rot) ||
                    !readFlag(d, i, &large) || !readFlag(d, i, &sweep) || !pt(&p))
                    return false;
                o->arcTo(rx, ry, rot, large, sweep, p);
                break;
            }
            default:
                return false;
        }
        // Commands that leave kind at 0 make the control point stale, so an S or T after a line or
        // an arc does not mirror an old one.
        lastKind = kind;
    }
}

// ---- dashing ---------------------------------------------------------------------

void put(std::string& out, double v) {
    char buf[32];
    // Nine significant digits with a space in front, so values can be appended one after another.
    // The longest result, with sign and a three-digit exponent, is well within the buffer.
    std::snprintf(buf, sizeof buf, " %.9g", v);
    out += buf;
}

Pt bezier(const Pt& a, const Pt& b, const Pt& c, const Pt& d, double t) {
    double u = 1 - t;
    double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    return Pt{w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x, w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y};
}

Pt lerp(const Pt& a, const Pt& b, double t) { return Pt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The part of a cubic between t0 and t1, exactly (two de Casteljau cuts).
void subCubic(Pt a, Pt b, Pt c, Pt d, double t0, double t1, Pt out[4]) {
    // [0, t1]
    Pt ab = lerp(a, b, t1), bc = lerp(b, c, t1), cd = lerp(c, d, t1);
    // The first cut at t1 gives the left part, whose points replace b, c and d below; a is already
    // its start.
    Pt abc = lerp(ab, bc, t1), bcd = lerp(bc, cd, t1), m = lerp(abc, bcd, t1);
    b = ab;
    c = abc;
    d = m;
    // [t0 / t1, 1] of that
    double s = t1 > 0 ? t0 / t1 : 0;
    // s is t0 measured on the shortened curve: for the piece from 0.25 to 0.5, s is 0.5. The
    // second cut keeps the right part this time. With t1 at 0 everything falls on a.
    ab = lerp(a, b, s);
    bc = lerp(b, c, s);
    cd = lerp(c, d, s);
    abc = lerp(ab, bc, s);
    bcd = lerp(bc, cd, s);
    out[0] = lerp(abc, bcd, s);
    out[1] = bcd;
    out[2] = cd;
    out[3] = d;
}

double dist(const Pt& a, const Pt& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Walks outlines and writes the dashes as path data. It needs a pattern with an even count and a
// sum above zero, which dashPattern() sees to: the phase is taken modulo that sum, and dash or gap
// is told by whether the index is even. Subpaths are fed one after another and their dashes
// collect in one string.
class Dasher {
public:
    Dasher(std::vector<double> pattern, double offset) : pattern_(std::move(pattern)) {
        for (double v : pattern_) total_ += v;
        // fmod keeps the sign of the offset, so a negative one is moved up by a period: -3 with a
        // period of 10 becomes 7, and the dashes shift the other way.
        offset_ = std::fmod(offset, total_);
        if (offset_ < 0) offset_ += total_;
    }

    void subpath(const Subpath& sp) {
        restart();
        Pt from = sp.start;
        for (const Seg& s : sp.segs) {
            segment(from, s);
            from = s.p;
        }
        // The closing edge is dashed like the others, but only when the ends are apart. A dash
        // that reaches the start point again stays separate from the dash that began there.
        if (sp.closed && !same(from, sp.start)) segment(from, Seg{false, {}, {}, sp.start});
    }

    const std::string& data() const { return out_; }

private:
    // The pattern from the dash offset, with the pen up.
    void restart() {
        idx_ = 0;
        double phase = offset_;
        // Uses up whole entries until the phase falls inside one. With pattern 4 2 and offset 5,
        // the 4 is taken off, 1 is left inside the gap of 2, and the outline begins with 1 unit of
        // gap.
        while (phase >= pattern_[idx_] && phase > 0) {
            phase -= pattern_[idx_];
            idx_ = (idx_ + 1) % pattern_.size();
        }
        left_ = pattern_[idx_] - phase;
        down_ = false;
    }

    // Cuts one segment, going on from where the last one stopped in the pattern. With pattern 4 2
    // and two lines of length 3, the first line is all dash with 1 left over; the second adds an
    // "L" of length 1 without a new "M", so both are one subpath with a join, and the other 2
    // units are gap.
    void segment(const Pt& from, const Seg& s) {
        std::vector<double> table;  // cubics: arc length at t = i / (n - 1)
        double len;
        if (s.cubic) {
            double poly = dist(from, s.c1) + dist(s.c1, s.c2) + dist(s.c2, s.p);
            // About one sample for every two units of the control polygon, from 16 to 1024: a
            // polygon of length 100 gives 66. The sum of chords between samples stands in for the
            // arc length.
            int n = std::clamp(int(poly / 2) + 16, 16, 1024);
            table.resize(n);
            table[0] = 0;
            Pt prev = from;
            for (int i = 1; i < n; ++i) {
                Pt q = bezier(from, s.c1, s.c2, s.p, double(i) / (n - 1));
                table[i] = table[i - 1] + dist(prev, q);
                prev = q;
            }
            len = table.back();
        } else {
            len = dist(from, s.p);
        }
        // Written this way round so that a length that is not a number also ends here. The pattern
        // state is left alone, so a dash simply goes on across a segment of no length.
        if (!(len > 0)) return;
        // Turns a distance along the cubic back into t by looking it up in the table and
        // interpolating. For a table of 0, 10, 30 and a distance of 20, the entry above is at k =
        // 2, f is 0.5, and t is (1 + 0.5) / 2 = 0.75. At the full length t is exactly 1, so the
        // last piece meets the segment's end.
        auto tAt = [&](double at) {
            if (at >= len) return 1.0;
            auto hi = std::upper_bound(table.begin(), table.end(), at);
            std::size_t k = std::size_t(hi - table.begin());
            if (k == 0) return 0.0;
            double a = table[k - 1], b = table[k];
            double f = b > a ? (at - a) / (b - a) : 0;
            return (double(k - 1) + f) / double(table.size() - 1);
        };
        double pos = 0;
        // One turn per pattern entry or rest of an entry. Entries of length zero go through
        // without output, as end does not move past pos, and only advance the index.
        while (pos < len) {
            double take = std::min(left_, len - pos);
            double end = take >= len - pos ? len : pos + take;  // pos may not move on a long outline
            bool on = idx_ % 2 == 0;
            if (on && end > pos) {
                if (s.cubic) {
                    Pt piece[4];
                    subCubic(from, s.c1, s.c2, s.p, tAt(pos), tAt(end), piece);
                    if (!down_) moveTo(piece[0]);
                    out_ += " C";
                    for (int i = 1; i < 4; ++i) {
                        put(out_, piece[i].x);
                        put(out_, piece[i].y);
                    }
                } else {
                    if (!down_) moveTo(lerp(from, s.p, pos / len));
                    // The segment's own end point is used when the piece reaches it, which keeps
                    // corners free of interpolation error.
                    Pt q = end >= len ? s.p : lerp(from, s.p, end / len);
                    out_ += " L";
                    put(out_, q.x);
                    put(out_, q.y);
                }
            } else if (!on && end > pos) {
                down_ = false;  // a gap of no length keeps the dash going, with its join
            }
            left_ -= take;
            pos = end;
            // Repeated subtraction can leave a tiny rest where zero is meant. Anything below a
            // trillionth of the period counts as used up, so no sliver of a dash or gap comes from
            // it.
            if (left_ <= total_ * 1e-12) {
                idx_ = (idx_ + 1) % pattern_.size();
                left_ = pattern_[idx_];
            }
        }
    }

    // Called only while the pen is up, so the pieces of one dash share a single "M".
    void moveTo(const Pt& p) {
        out_ += out_.empty() ? "M" : " M";
        put(out_, p.x);
        put(out_, p.y);
        down_ = true;
    }

    std::vector<double> pattern_;  // even count: dash, gap, dash, gap...
    double total_ = 0, offset_ = 0;
    std::size_t idx_ = 0;
    // What remains of the entry at idx_. Together with idx_ and down_ it lives on from segment to
    // segment, and restart() sets all three again for each subpath.
    double left_ = 0;
    bool down_ = false;
    std::string out_;
};

// A dash array in force: at least one dash, none negative, not all zero. False for
// "none" and for anything in error, which both mean a solid stroke.
bool dashPattern(const std::string& text, std::vector<double>* out) {
    // *out is written only on success, so a caller may use it only after a true result.
    std::string s = trim(text);
    if (s.empty() || s == "none") return false;
    std::vector<double> v;
    std::size_t i = 0;
    for (;;) {
        skipSeparators(s, i);
        if (i >= s.size()) break;
        double x;
        if (!readNumber(s, i, &x) || x < 0) return false;
        if (s.compare(i, 2, "px") == 0) i += 2;
        // What follows a number must be a separator or the end, so "5em", "10%" and "4-2" each
        // make the whole list an error.
        if (i < s.size() && !space(s[i]) && s[i] != ',') return false;  // another unit, a percentage
        v.push_back(x);
    }
    double sum = 0;
    for (double x : v) sum += x;
    // All zeros would give a period of zero, which the dasher cannot divide by, and an infinite
    // sum has no usable phase either.
    if (v.empty() || !(sum > 0) || !std::isfinite(sum)) return false;
    // An odd list is repeated once so that dashes and gaps keep alternating: 5 3 2 becomes 5 3 2 5
    // 3 2, where the second 5 is a gap. n is fixed beforehand because v grows in the loop.
    if (v.size() % 2) {
        std::size_t n = v.size();
        for (std::size_t k = 0; k < n; ++k) v.push_back(v[k]);
    }
    *out = std::move(v);
    return true;
}

// ---- the document ----------------------------------------------------------------

struct Attr {
    // The value is kept as written, with entities not decoded. Writing it back inside the same
    // quote character needs no escaping, since that character cannot occur in it.
    std::string name, value;
    char quote = '"';
};

struct Tag {
    std::string name;
    std::vector<Attr> attrs;
    bool selfClosing = false;
};

// Parses the tag that starts at s[i] == '<' (a start tag); end is one past its '>'.
bool parseTag(const std::string& s, std::size_t i, Tag* tag, std::size_t* end) {
    // Strict by design of its checks: an attribute without a quoted value, a slash that does not
    // end the tag, or a missing '>' makes it return false. *tag may then be partly filled, and
    // *end is not set.
    std::size_t j = i + 1;
    while (j < s.size() && !space(s[j]) && s[j] != '>' && s[j] != '/') ++j;
    tag->name = s.substr(i + 1, j - i - 1);
    if (tag->name.empty()) return false;
    for (;;) {
        while (j < s.size() && space(s[j])) ++j;
        if (j >= s.size()) return false;
        if (s[j] == '>') {
            *end = j + 1;
            return true;
        }
        if (s[j] == '/') {
            if (j + 1 < s.size() && s[j + 1] == '>') {
                tag->selfClosing = true;
                *end = j + 2;
                return true;
            }
            return false;
        }
        std::size_t n = j;
        while (j < s.size() && !space(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') ++j;
        Attr a;
        a.name = s.substr(n, j - n);
        while (j < s.size() && space(s[j])) ++j;
        if (a.name.empty() || j >= s.size() || s[j] != '=') return false;
        ++j;
        while (j < s.size() && space(s[j])) ++j;
        if (j >= s.size() || (s[j] != '"' && s[j] != '\'')) return false;
        a.quote = s[j];
        // The search is for the matching quote only, so a '>' or '/' inside a value does not end
        // the tag.
        std::size_t close = s.find(a.quote, j + 1);
        if (close == std::string::npos) return false;
        a.value = s.substr(j + 1, close - j - 1);
        j = close + 1;
        tag->attrs.push_back(std::move(a));
    }
}

// The declarations of a style attribute, in order.
std::vector<std::pair<std::string, std::string>> declarations(const std::string& style) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    // Split at semicolons, then at the first colon, so a value may hold further colons. Pieces
    // without a colon are left out. Repeated names stay in the list, which lets the reader take
    // the last one.
    while (i < style.size()) {
        std::size_t semi = style.find(';', i);
        if (semi == std::string::npos) semi = style.size();
        std::string d = style.substr(i, semi - i);
        std::size_t colon = d.find(':');
        if (colon != std::string::npos) out.emplace_back(trim(d.substr(0, colon)), trim(d.substr(colon + 1)));
        i = semi + 1;
    }
    return out;
}

// An element's own value of a property, from its attributes and its style in the
// order the loader reads them (the last one counts). "inherit" counts as unset.
bool own(const Tag& t, const char* prop, std::string* value) {
    bool got = false;
    for (const Attr& a : t.attrs) {
        if (a.name == prop) {
            *value = trim(a.value);
            got = true;
        } else if (a.name == "style") {
            for (auto& [k, v] : declarations(a.value))
                if (k == prop) {
                    *value = v;
                    got = true;
                }
        }
    }
    if (got && *value == "inherit") return false;
    return got;
}

// What a shape inherits that decides its dashing.
struct Inherited {
    std::string stroke = "none", dashArray = "none", dashOffset = "0";
};

// Begins with a copy of the parent's values. own() does not touch a string when the element does
// not mention the property, so the parent's value stays.
Inherited inherit(const Inherited& parent, const Tag& t) {
    Inherited s = parent;
    own(t, "stroke", &s.stroke);
    own(t, "stroke-dasharray", &s.dashArray);
    own(t, "stroke-dashoffset", &s.dashOffset);
    return s;
}

// The element written back without the named properties (attributes or style
// declarations), with `extra` added.
std::string writeTag(const Tag& t, const std::vector<std::string>& drop, const std::string& extra, bool selfClosing) {
    // A name in `drop` is removed in both places it can stand. Dropping stroke from
    // style="stroke:red;fill:blue" leaves style="fill:blue"; a style with nothing left is omitted.
    // `extra` must bring its own leading space.
    auto dropped = [&](const std::string& n) { return std::find(drop.begin(), drop.end(), n) != drop.end(); };
    std::string out = "<" + t.name;
    for (const Attr& a : t.attrs) {
        if (dropped(a.name)) continue;
        std::string value = a.value;
        if (a.name == "style") {
            value.clear();
            for (auto& [k, v] : declarations(a.value)) {
                if (dropped(k)) continue;
                value += (value.empty() ? "" : ";") + k + ":" + v;
            }
            if (value.empty()) continue;
        }
        out += " " + a.name + "=" + a.quote + value + a.quote;
    }
    out += extra;
    // Passed in and not taken from the tag, because the path with the dashes is self-closing even
    // when the shape it was copied from has children.
    out += selfClosing ? "/>" : ">";
    return out;
}

// The raw text of the last attribute of that name, or an empty string when there is none. Style
// declarations are not looked at.
std::string attr(const Tag& t, const char* name) {
    std::string v;
    for (const Attr& a : t.attrs)
        if (a.name == name) v = a.value;
    return v;
}

// The outline of a basic shape (SVG's equivalent paths), or false when any of its
// geometry cannot be read. A shape that draws nothing gives an empty outline.
bool shapeOutline(const Tag& t, Outline* o) {
    // Missing or blank gives the fallback; text that does not read as a length fails the whole
    // shape, so the caller never works from half-known geometry.
    auto num = [&](const char* name, double* v, double fallback) {
        std::string s = attr(t, name);
        if (trim(s).empty()) {
            *v = fallback;
            return true;
        }
        return length(s, v);
    };
    const std::string& n = t.name;
    if (n == "path") return parsePath(attr(t, "d"), o);
    if (n == "rect") {
        double x, y, w, h, rx, ry;
        if (!num("x", &x, 0) || !num("y", &y, 0) || !num("width", &w, 0) || !num("height", &h, 0) ||
            !num("rx", &rx, -1) || !num("ry", &ry, -1))
            return false;
        // Nothing is drawn without a positive size. True with an empty outline tells this apart
        // from geometry that cannot be read.
        if (!(w > 0) || !(h > 0)) return true;
        // -1 stands for a radius that was not given, and it takes the other one's value before
        // either is clamped. With only rx = 20 on a 30 by 100 rectangle, ry becomes 20 and rx is
        // then cut to 15. With neither given, both end at 0 and the corners are square.
        if (rx < 0) rx = ry;
        if (ry < 0) ry = rx;
        rx = std::clamp(rx, 0.0, w / 2);
        ry = std::clamp(ry, 0.0, h / 2);
        if (rx == 0 || ry == 0) {
            o->moveTo({x, y});
            o->lineTo({x + w, y});
            o->lineTo({x + w, y + h});
            o->lineTo({x, y + h});
        } else {
            // Here k is the distance of a control point from the corner, as a share of the radius:
            // about 4.48 units for a radius of 10. The outline starts after the top left corner,
            // which is where the dashes start too.
            double k = 1 - 0.5522847498307936;  // quarter ellipses as cubics
            o->moveTo({x + rx, y});
            o->lineTo({x + w - rx, y});
            o->cubicTo({x + w - rx * k, y}, {x + w, y + ry * k}, {x + w, y + ry});
            o->lineTo({x + w, y + h - ry});
            o->cubicTo({x + w, y + h - ry * k}, {x + w - rx * k, y + h}, {x + w - rx, y + h});
            o->lineTo({x + rx, y + h});
            o->cubicTo({x + rx * k, y + h}, {x, y + h - ry * k}, {x, y + h - ry});
            o->lineTo({x, y + ry});
            o->cubicTo({x, y + ry * k}, {x + rx * k, y}, {x + rx, y});
        }
        o->close();
        return true;
    }
    if (n == "circle" || n == "ellipse") {
        double cx, cy, rx, ry;
        if (!num("cx", &cx, 0) || !num("cy", &cy, 0)) return false;
        if (n == "circle") {
            if (!num("r", &rx, 0)) return false;
            ry = rx;
        } else if (!num("rx", &rx, 0) || !num("ry", &ry, 0)) {
            return false;
        }
        if (!(rx > 0) || !(ry > 0)) return true;
        double k = 0.5522847498307936;
        // From the rightmost point, the way y grows first.
        o->moveTo({cx + rx, cy});
        o->cubicTo({cx + rx, cy + ry * k}, {cx + rx * k, cy + ry}, {cx, cy + ry});
        o->cubicTo({cx - rx * k, cy + ry}, {cx - rx, cy + ry * k}, {cx - rx, cy});
        o->cubicTo({cx - rx, cy - ry * k}, {cx - rx * k, cy - ry}, {cx, cy - ry});
        o->cubicTo({cx + rx * k, cy - ry}, {cx + rx, cy - ry * k}, {cx + rx, cy});
        o->close();
        return true;
    }
    if (n == "line") {
        double x1, y1, x2, y2;
        if (!num("x1", &x1, 0) || !num("y1", &y1, 0) || !num("x2", &x2, 0) || !num("y2", &y2, 0)) return false;
        o->moveTo({x1, y1});
        o->lineTo({x2, y2});
        return true;
    }
    if (n == "polyline" || n == "polygon") {
        std::string pts = attr(t, "points");
        std::size_t i = 0;
        bool first = true;
        double x, y;
        // Stops at the first thing that is not a number. A last x without its y is dropped and
        // still counts as read, while other leftover text makes the shape unreadable.
        while (readNumber(pts, i, &x) && readNumber(pts, i, &y)) {
            if (first) o->moveTo({x, y});
            else o->lineTo({x, y});
            first = false;
        }
        if (!first && n == "polygon") o->close();
        skipSeparators(pts, i);
        return i >= pts.size();
    }
    return false;
}

// Taken off the copy that becomes the dashes' path, since its geometry is all in the new "d".
const std::vector<std::string> kGeometry = {"d",  "x",  "y",  "width", "height", "rx", "ry", "cx",
                                            "cy", "r",  "x1", "y1",    "x2",     "y2", "points"};

// Whole names only, so one with a namespace prefix does not match. Keep the list in step with
// shapeOutline(): a name added here alone would have unreadable geometry and get a solid stroke.
bool isShape(const std::string& n) {
    return n == "path" || n == "rect" || n == "circle" || n == "ellipse" || n == "line" || n == "polyline" ||
           n == "polygon";
}

// What a dashed shape becomes: the shape unstroked, then its dashes (or, when its
// geometry cannot be read, the shape stroked solid). The dashes come after the end
// tag when the element has children.
void rewrite(const Tag& t, const Inherited& s, const std::vector<double>& pattern, std::string* open,
             std::string* after) {
    Outline outline;
    double offset = 0;
    // length() may have stored the number before it refused the unit, hence the reset to 0.
    if (!length(s.dashOffset, &offset)) offset = 0;
    if (!shapeOutline(t, &outline)) {
        *open = writeTag(t, {"stroke-dasharray"}, " stroke-dasharray=\"none\"", t.selfClosing);
        return;
    }
    // A pattern far finer than the outline (bad input) is not worth millions of dashes.
    double reach = 0, period = 0;  // the outline's length at most
    for (double v : pattern) period += v;
    for (const Subpath& sp : outline.subpaths) {
        Pt from = sp.start;
        for (const Seg& seg : sp.segs) {
            // A cubic is never longer than its control polygon, so this sum cannot come out too
            // small.
            reach += seg.cubic ? dist(from, seg.c1) + dist(seg.c1, seg.c2) + dist(seg.c2, seg.p) : dist(from, seg.p);
            from = seg.p;
        }
        // Added for open subpaths as well; that only makes the bound a little larger.
        reach += dist(from, sp.start);
    }
    // Periods along the outline times entries per period. A reach of 1000 with a period of 0.01
    // and 2 entries gives 200000, so the shape is stroked solid. The negated test also catches an
    // infinite or undefined result. It has to come before the dashing, which would otherwise build
    // all those pieces.
    if (!(reach / period * double(pattern.size()) < kMaxDashes)) {
        *open = writeTag(t, {"stroke-dasharray"}, " stroke-dasharray=\"none\"", t.selfClosing);
        return;
    }
    Dasher dasher(pattern, offset);
    for (const Subpath& sp : outline.subpaths) dasher.subpath(sp);
    *open = writeTag(t, {"stroke"}, " stroke=\"none\"", t.selfClosing);
    // No dashes come out when the outline has no length or lies wholly within a gap; no second
    // element is written then.
    if (dasher.data().empty()) return;
    // A copy of the shape's tag, so the stroke's colour and width, a transform and whatever else
    // is not dropped apply to the dashes as well.
    Tag dashes = t;
    dashes.name = "path";
    std::vector<std::string> drop = kGeometry;
    // The id must not occur twice in the document. The dash properties go from the style too, and
    // the "none" added below is still needed because a parent group may hand its pattern down.
    for (const char* p : {"id", "fill", "stroke-dasharray", "stroke-dashoffset"}) drop.push_back(p);
    *after = writeTag(dashes, drop,
                      " d=\"" + dasher.data() + "\" fill=\"none\" stroke-dasharray=\"none\"", true);
}

// Copies markup that is not an element (comments, declarations, CDATA) from s[i];
// returns one past it, or npos when s[i] does not start one.
std::size_t skipSpecial(const std::string& s, std::size_t i) {
    // Looks for the closing mark from i; without one the construct runs to the end of the text.
    auto past = [&](const char* closeWith) {
        std::size_t e = s.find(closeWith, i);
        return e == std::string::npos ? s.size() : e + std::strlen(closeWith);
    };
    // The longer openings are tested before "<!", which would match comments and CDATA as well.
    if (s.compare(i, 4, "<!--") == 0) return past("-->");
    if (s.compare(i, 9, "<![CDATA[") == 0) return past("]]>");
    if (s.compare(i, 2, "<?") == 0) return past("?>");
    if (s.compare(i, 2, "<!") == 0) {
        // A doctype, perhaps with an internal subset in brackets.
        int depth = 0;
        for (std::size_t j = i + 2; j < s.size(); ++j) {
            // A '>' inside the brackets ends a declaration of the subset and not the doctype, so
            // it counts only at depth zero.
            if (s[j] == '[') ++depth;
            else if (s[j] == ']') --depth;
            else if (s[j] == '>' && depth <= 0) return j + 1;
        }
        return s.size();
    }
    return std::string::npos;
}

// Walks the markup: text, comments and declarations go to `res` as they stand; an end
// tag goes to `res`, then onEnd() runs; a start tag is read and handed to
// onStart(tag, raw), which appends what stands for it. Markup past a tag that does
// not read goes to `res` as it is, for the loader to judge.
template <class OnStart, class OnEnd>
void walkTags(const std::string& s, std::string& res, OnStart onStart, OnEnd onEnd) {
    // Each branch either returns or moves i past the '<' it found, so the loop ends.
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t lt = s.find('<', i);
        if (lt == std::string::npos) {
            res.append(s, i, std::string::npos);
            return;
        }
        res.append(s, i, lt - i);
        std::size_t special = skipSpecial(s, lt);
        if (special != std::string::npos) {
            res.append(s, lt, special - lt);
            i = special;
            continue;
        }
        if (lt + 1 < s.size() && s[lt + 1] == '/') {
            // The name of an end tag is not compared with anything. onEnd() runs for each one, and
            // not for a self-closing tag, so onStart must push an entry only when the tag is not
            // self-closing.
            std::size_t gt = s.find('>', lt);
            std::size_t end = gt == std::string::npos ? s.size() : gt + 1;
            res.append(s, lt, end - lt);
            onEnd();
            i = end;
            continue;
        }
        Tag tag;
        std::size_t end = 0;
        if (!parseTag(s, lt, &tag, &end)) {
            res.append(s, lt, std::string::npos);
            return;
        }
        // raw is a view into s and holds no copy of the text.
        onStart(tag, std::string_view(s).substr(lt, end - lt));
        i = end;
    }
}

}  // namespace

bool expandDashes(const std::vector<unsigned char>& svg, std::vector<unsigned char>* out) {
    static const char kKey[] = "stroke-dasharray";
    // A quick way out for documents that never mention the property, before anything is copied.
    // The -1 leaves the terminating zero out of the search.
    if (std::search(svg.begin(), svg.end(), kKey, kKey + sizeof kKey - 1) == svg.end()) return false;
    std::string s(svg.begin(), svg.end());
    std::string res;
    res.reserve(s.size() * 2);
    struct Open {
        Inherited state;
        std::string after;  // emitted after the end tag
    };
    // One entry per open element. A shape's dashes wait here in `after` until its end tag has been
    // written, as they must follow the element and not sit inside it.
    std::vector<Open> stack;
    bool changed = false;
    auto onStart = [&](const Tag& tag, std::string_view raw) {
        static const Inherited kRoot;
        // May point into the stack, so it must not be used after the push_back below, which can
        // move the entries.
        const Inherited& parent = stack.empty() ? kRoot : stack.back().state;
        Inherited state = inherit(parent, tag);
        std::string open(raw), after;
        std::vector<double> pattern;
        // A shape with a good pattern but no stroke meets neither rewriting case and goes out as
        // it came.
        if (isShape(tag.name) && state.stroke != "none" && dashPattern(state.dashArray, &pattern)) {
            rewrite(tag, state, pattern, &open, &after);
            changed = true;
        } else if (isShape(tag.name) && state.dashArray != "none") {
            // A dash array in error is a solid stroke, and never reaches the loader.
            if (!dashPattern(state.dashArray, &pattern)) {
                open = writeTag(tag, {"stroke-dasharray"}, " stroke-dasharray=\"none\"", tag.selfClosing);
                changed = true;
            }
        }
        res += open;
        if (tag.selfClosing) {
            res += after;
        } else {
            stack.push_back(Open{state, after});
        }
    };
    walkTags(s, res, onStart, [&] {
        // An end tag without a start tag is copied like the others and must not pop an empty
        // stack.
        if (!stack.empty()) {
            res += stack.back().after;
            stack.pop_back();
        }
    });
    // Only now is *out written, from a result that differs from the input.
    if (!changed) return false;
    out->assign(res.begin(), res.end());
    return true;
}

// ---- bands -----------------------------------------------------------------------

namespace {

// x' = a x + c y + e, y' = b x + d y + f
struct Affine {
    // The defaults are the identity, on which parseTransform() and the context stack build.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// m applied after n.
Affine times(const Affine& m, const Affine& n) {
    return Affine{m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b, m.a * n.c + m.c * n.d,
                  m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

// Reads a list of transforms into one. An empty list is the identity; an unknown name, a wrong
// count of numbers or a missing bracket gives false with *out untouched.
bool parseTransform(const std::string& s, Affine* out) {
    Affine m;
    std::size_t i = 0;
    for (;;) {
        skipSeparators(s, i);
        if (i >= s.size()) break;
        std::size_t b = i;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
        std::string name = s.substr(b, i - b);
        while (i < s.size() && space(s[i])) ++i;
        if (i >= s.size() || s[i] != '(') return false;
        ++i;
        // Reading stops at seven numbers, one more than the longest form takes, so a longer list
        // is refused without being read to its end.
        std::vector<double> v;
        double x;
        while (v.size() < 7 && readNumber(s, i, &x)) v.push_back(x);
        skipSeparators(s, i);
        if (i >= s.size() || s[i] != ')') return false;
        ++i;
        Affine t;
        std::size_t n = v.size();
        if (name == "matrix" && n == 6) {
            t = Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && (n == 1 || n == 2)) {
            t.e = v[0];
            t.f = n == 2 ? v[1] : 0;
        } else if (name == "scale" && (n == 1 || n == 2)) {
            t.a = v[0];
            t.d = n == 2 ? v[1] : v[0];
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            double r = v[0] * kPi / 180, cs = std::cos(r), sn = std::sin(r);
            t = Affine{cs, sn, -sn, cs, 0, 0};
            // Rotation about a point, applied from the right: move the point to the origin, turn,
            // move it back.
            if (n == 3) t = times(times(Affine{1, 0, 0, 1, v[1], v[2]}, t), Affine{1, 0, 0, 1, -v[1], -v[2]});
        } else if (name == "skewX" && n == 1) {
            t.c = std::tan(v[0] * kPi / 180);
        } else if (name == "skewY" && n == 1) {
            t.b = std::tan(v[0] * kPi / 180);
        } else {
            return false;
        }
        // The transform written last acts on the point first: "translate(10) scale(2)" takes x = 1
        // to 2 and then to 12.
        m = times(m, t);
    }
    *out = m;
    return true;
}

// Elements whose children are drawn as they are, in their parent's user space.
bool plainContainer(const std::string& n) {
    // A name missing from this list costs only speed: shapes inside such an element are kept and
    // not measured.
    return n == "g" || n == "defs" || n == "a" || n == "title" || n == "desc" || n == "metadata" ||
           n == "linearGradient" || n == "radialGradient" || n == "stop";
}

// How far past its outline's control points a stroke of width w may reach: the loader
// puts a join up to about 24.5 half-widths out (its cap on the miter factor).
constexpr double kStrokeReach = 24.5 / 2;
// Added on both sides, for shapes without a stroke too.
constexpr double kAntialias = 2;  // device pixels

}  // namespace

// Returns the markup from byte `from` on, less the shapes that lie wholly left or right of [left,
// right), in pixels counted from originX. Only x is looked at. A shape goes only when its place
// can be worked out; in doubt it stays. The walk knows nothing of elements opened before `from`,
// so no transform or stroke of theirs is applied. An svg start tag after `from` is not a plain
// container, so everything inside it is kept.
std::string shapesReaching(const std::vector<unsigned char>& svg, std::size_t from, double originX,
                           double pxPerUnit, double left, double right) {
    std::string s(svg.begin() + std::min(from, svg.size()), svg.end());
    std::string res;
    res.reserve(s.size());
    struct Context {
        Affine m;
        std::string stroke = "none", width = "1";
        bool known = true;  // false inside anything whose drawing is not followed here
    };
    // The bottom entry is there from the start and must remain, because onStart reads stack.back()
    // without a test.
    std::vector<Context> stack{Context{}};
    auto onStart = [&](const Tag& tag, std::string_view raw) {
        // A copy of the parent's context, so known, once false, stays false for everything inside.
        Context ctx = stack.back();
        own(tag, "stroke", &ctx.stroke);
        own(tag, "stroke-width", &ctx.width);
        std::string transform = attr(tag, "transform");
        Affine t;
        if (!trim(transform).empty()) {
            // The parent's matrix goes on the left: a point passes through the element's own
            // transform first.
            if (parseTransform(transform, &t)) ctx.m = times(ctx.m, t);
            else ctx.known = false;
        }
        bool shape = isShape(tag.name);
        if (!shape && !plainContainer(tag.name)) ctx.known = false;
        bool drop = false;
        Outline o;
        double w = 0;
        // Only self-closing shapes qualify, as dropping a start tag would leave its children and
        // end tag behind. The width matters only when there is a stroke, and one that does not
        // read keeps the shape.
        if (shape && tag.selfClosing && ctx.known && shapeOutline(tag, &o) &&
            (ctx.stroke == "none" || (length(ctx.width, &w) && w >= 0))) {
            // Begins inside out, so the first point sets both ends. A cubic lies within the hull
            // of its end and control points, so taking those in bounds the curve without sampling
            // it.
            double lo = 1e300, hi = -1e300;
            auto extend = [&](const Pt& p) {
                double x = (ctx.m.a * p.x + ctx.m.c * p.y + ctx.m.e - originX) * pxPerUnit;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            };
            for (const Subpath& sp : o.subpaths) {
                extend(sp.start);
                for (const Seg& seg : sp.segs) {
                    if (seg.cubic) {
                        extend(seg.c1);
                        extend(seg.c2);
                    }
                    extend(seg.p);
                }
            }
            // A transform scales the stroke too; the longer of the matrix's two columns is taken
            // as the factor, so scale(2) doubles the margin's stroke part.
            double norm = std::max(std::hypot(ctx.m.a, ctx.m.b), std::hypot(ctx.m.c, ctx.m.d));
            double margin = (ctx.stroke == "none" ? 0 : kStrokeReach * w * norm * pxPerUnit) + kAntialias;
            // With a width of 2 at scale 1 the margin is 12.25 * 2 + 2 = 26.5. For left = 100, a
            // shape ending at 70 reaches 96.5 and is dropped, while one ending at 74 reaches 100.5
            // and stays. Bounds that are not finite keep the shape.
            drop = std::isfinite(lo) && std::isfinite(hi) && std::isfinite(margin) &&
                   (hi + margin < left || lo - margin >= right);
            drop = drop || o.subpaths.empty();  // draws nothing
        }
        if (!drop) res += raw;
        if (!tag.selfClosing) stack.push_back(ctx);
    };
    walkTags(s, res, onStart, [&] {
        // End tags of elements opened before `from` turn up here without a start, hence the test
        // that leaves the bottom entry alone.
        if (stack.size() > 1) stack.pop_back();
    });
    return res;
}

}  // namespace plat

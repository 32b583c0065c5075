#include "sounds.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace synth {
namespace {

// Effects peak at about -3 dBFS and the music lower, so an effect still stands out
// over the music when both play at full volume. The encoder adds a little overshoot.
constexpr double kEffectPeak = 0.70;
constexpr double kClickPeak = 0.50;
constexpr double kMusicPeak = 0.55;

// Attack/decay partials of a warm bell-marimba: the 4:1 and 10:1 overtones of a tuned
// bar, plus an octave that gives the chime its sparkle.
std::vector<Mode> chimeModes(double decay) {
  return {{1.0, 1.0, decay}, {2.0, 0.22, decay * 0.55}, {4.0, 0.16, decay * 0.22}, {10.0, 0.03, decay * 0.07}};
}

std::vector<Mode> marimbaModes(double decay) {
  return {{1.0, 1.0, decay}, {4.0, 0.10, decay * 0.18}, {10.0, 0.025, decay * 0.06}};
}

}  // namespace

// ---------------------------------------------------------------------------------
// se0: G5 - C6 - E6, rising, the last note held a little longer.
Signal successChime() {
  Signal dry(toSamples(0.8) + toSamples(0.6), 0.0);  // room for the reverb tail
  struct Hit {
    double at, note, amp, decay;
  };
  const Hit hits[] = {{0.00, 79, 0.55, 0.20}, {0.085, 84, 0.62, 0.22}, {0.17, 88, 0.75, 0.30}};
  for (const Hit& h : hits) addStruck(dry, h.at, midiHz(h.note), h.amp, chimeModes(h.decay), 0.004, 0.8 - h.at, 0.05);
  // A soft upper octave on the last note: the "got it" glint.
  addStruck(dry, 0.17, midiHz(100), 0.10, {{1.0, 1.0, 0.12}}, 0.008, 0.5, 0.05);

  const Signal wet = reverb(dry, 0.55, 0.35);
  Signal out(toSamples(0.8), 0.0);
  addInto(out, dry, 1.0);
  addInto(out, wet, 0.9);
  Biquad dc = Biquad::highpass(60, 0.7071);
  dc.run(out);
  fadeIn(out, toSamples(0.002));
  fadeOut(out, toSamples(0.15));
  scaleToPeak(out, kEffectPeak);
  return out;
}

// ---------------------------------------------------------------------------------
// se1: a small wooden block tapped with a fingertip. Inharmonic wood modes plus a
// brief filtered tick; no bare impulse, so nothing harsh reaches the speaker.
Signal softClick() {
  const double length = 0.08;
  Signal out(toSamples(length), 0.0);
  addStruck(out, 0.0, 520, 0.55, {{1.0, 1.0, 0.018}, {2.32, 0.55, 0.010}, {4.1, 0.25, 0.005}}, 0.0008, length, 0.01);
  addStruck(out, 0.0, 180, 0.35, {{1.0, 1.0, 0.014}}, 0.0015, length, 0.01);

  Rng rng(0x5E100001);
  Signal tick(toSamples(0.004), 0.0);
  for (double& x : tick) x = rng.bipolar();
  Biquad bp = Biquad::bandpass(2600, 1.2);
  bp.run(tick);
  fadeIn(tick, toSamples(0.0005));
  fadeOut(tick, toSamples(0.003));
  addInto(out, tick, 0.5);

  Biquad dc = Biquad::highpass(90, 0.7071);
  dc.run(out);
  Biquad soft = Biquad::lowpass(5000, 0.7071);
  soft.run(out);
  fadeIn(out, toSamples(0.0006));
  fadeOut(out, toSamples(0.03));
  scaleToPeak(out, kClickPeak);
  return out;
}

// ---------------------------------------------------------------------------------
// se2: a gentle splash, a cluster of rising bubbles and a glassy shimmer.
Signal waterArrival() {
  const double length = 1.2;
  const int n = toSamples(length);
  Signal dry(n + toSamples(0.8), 0.0);
  Rng rng(0x5E200002);

  // Splash: band-limited noise, quick swell and a fading wash.
  {
    Signal splash(toSamples(0.6), 0.0);
    for (double& x : splash) x = rng.bipolar();
    Biquad lp = Biquad::lowpass(2800, 0.7071), hp = Biquad::highpass(300, 0.7071);
    lp.run(splash);
    hp.run(splash);
    for (size_t i = 0; i < splash.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      splash[i] *= smoothRamp(t / 0.015) * std::exp(-t / 0.09);
    }
    fadeOut(splash, toSamples(0.05));
    addInto(dry, splash, 0.45, toSamples(0.005));
  }

  // Bubbles: a decaying sine whose pitch rises as it nears the surface. Denser
  // early, then thinning out.
  for (int b = 0; b < 30; ++b) {
    const double t0 = 0.02 + 0.8 * std::pow(rng.uniform(), 1.7);
    const double f0 = rng.range(380, 1250);
    const double tau = rng.range(0.012, 0.035);
    const double rise = rng.range(5.0, 12.0);  // relative pitch rise per second
    const double amp = rng.range(0.12, 0.35) * (1.0 - 0.6 * t0);
    const int start = toSamples(t0), len = toSamples(tau * 5);
    const int attack = toSamples(0.0015);
    double phase = 0;
    for (int i = 0; i < len && start + i < static_cast<int>(dry.size()); ++i) {
      const double t = static_cast<double>(i) / kRate;
      phase += 2.0 * kPi * f0 * (1.0 + rise * t) / kRate;
      const double env = smoothRamp(static_cast<double>(i) / attack) * std::exp(-t / tau) *
                         smoothRamp(static_cast<double>(len - 1 - i) / (len * 0.2));
      dry[start + i] += amp * env * std::sin(phase);
    }
  }

  // Shimmer: a few soft high glass tones, a pentatonic spray with a slow wobble.
  const double shimmerNotes[] = {89, 93, 96, 98, 101};
  for (int k = 0; k < 5; ++k) {
    const double t0 = 0.10 + 0.09 * k + rng.range(0.0, 0.03);
    const double f = midiHz(shimmerNotes[k]);
    const int start = toSamples(t0), len = toSamples(0.9);
    const int attack = toSamples(0.02);
    for (int i = 0; i < len && start + i < static_cast<int>(dry.size()); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double wobble = 1.0 + 0.25 * std::sin(2.0 * kPi * 7.0 * t);
      const double env = smoothRamp(static_cast<double>(i) / attack) * std::exp(-t / 0.22) * wobble *
                         smoothRamp(static_cast<double>(len - 1 - i) / (len * 0.3));
      dry[start + i] += 0.06 * env * std::sin(2.0 * kPi * f * t);
    }
  }

  const Signal wet = reverb(dry, 0.7, 0.3);
  Signal out(n, 0.0);
  addInto(out, dry, 1.0);
  addInto(out, wet, 1.2);
  Biquad dc = Biquad::highpass(80, 0.7071);
  dc.run(out);
  fadeIn(out, toSamples(0.003));
  fadeOut(out, toSamples(0.3));
  scaleToPeak(out, kEffectPeak);
  return out;
}

// ---------------------------------------------------------------------------------
// se3: a wooden drawer pushed shut. Stick-slip grains modulate filtered noise and
// ring the drawer's hollow body; the drawer meets its stop with a soft bump.
Signal drawerSlide() {
  const double length = 0.6, slideEnd = 0.46;
  const int n = toSamples(length);
  Rng rng(0x5E300003);

  auto speed = [&](double t) {  // pushed: quick start, steady, eases before the stop
    const double u = t / slideEnd;
    if (u >= 1.0) return 0.0;
    return smoothRamp(u / 0.15) * (1.0 - 0.35 * u);
  };

  // Friction: irregular stick-slip pulses, faster when the drawer moves faster.
  Signal grains(n, 0.0);
  for (double t = 0.005; t < slideEnd;) {
    const double v = speed(t);
    const double rate = 45.0 + 70.0 * v;
    const double strength = rng.range(0.35, 1.0) * v;
    const int start = toSamples(t), len = toSamples(0.012);
    for (int i = 0; i < len && start + i < n; ++i) grains[start + i] += strength * std::exp(-i / (0.0025 * kRate));
    t += rng.range(0.55, 1.45) / rate;
  }

  Signal noise(n, 0.0);
  for (double& x : noise) x = rng.bipolar();
  Signal scrape = noise, hiss = noise;
  Biquad bp1 = Biquad::bandpass(850, 0.9), bp2 = Biquad::bandpass(2300, 1.4);
  bp1.run(scrape);
  bp2.run(hiss);

  // The drawer box: grains excite two low resonances.
  Signal body = grains;
  Signal body2 = grains;
  Biquad r1 = Biquad::bandpass(210, 6.0), r2 = Biquad::bandpass(340, 5.0);
  r1.run(body);
  r2.run(body2);

  Signal out(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = speed(t);
    const double texture = 0.3 + 0.7 * std::min(1.0, grains[i]);
    out[i] = v * texture * (0.55 * scrape[i] + 0.18 * hiss[i]) + 1.1 * body[i] + 0.7 * body2[i];
  }

  // The bump at the stop: low thud and a dull knock.
  addStruck(out, slideEnd - 0.004, 95, 0.36, {{1.0, 1.0, 0.05}, {1.7, 0.5, 0.03}, {4.4, 0.12, 0.01}}, 0.002,
            length - slideEnd, 0.04);
  {
    Signal knock(toSamples(0.01), 0.0);
    for (double& x : knock) x = rng.bipolar();
    Biquad lp = Biquad::lowpass(1400, 0.7071);
    lp.run(knock);
    fadeIn(knock, toSamples(0.001));
    fadeOut(knock, toSamples(0.008));
    addInto(out, knock, 0.15, toSamples(slideEnd - 0.004));
  }

  Biquad dc = Biquad::highpass(45, 0.7071), warm = Biquad::lowpass(4500, 0.7071);
  dc.run(out);
  warm.run(out);  // keeps the scrape woody rather than hissy
  fadeIn(out, toSamples(0.01));
  fadeOut(out, toSamples(0.07));
  scaleToPeak(out, kEffectPeak);
  return out;
}

// ---------------------------------------------------------------------------------
// bgm0: 16 bars at 120 bpm in F major. Marimba melody over a soft pad, a plucked
// bass, a quiet off-beat kalimba and a brushed shaker.
//
// Seamless loop: everything is rendered with a silent tail into which notes ring out
// (pad release, echo, reverb), and the tail is then added onto the start. The chain
// is linear, so this is exactly what the loop would sound like if it had been playing
// forever; and every voice starts from zero, so the joint is continuous.
namespace {

constexpr double kBeat = 0.5;  // seconds at 120 bpm
constexpr int kBars = 16;
constexpr double kTailSec = 6.0;

double beatTime(int bar, double beat) { return (bar * 4 + beat) * kBeat; }

struct Chord {
  int bar;
  double beat, beats;
  int root;               // bass note
  std::vector<int> tones; // pad voicing, around F3..A4
};

struct Note {
  int bar;
  double beat, beats;
  int pitch;
  double vel;
};

const std::vector<Chord>& chords() {
  static const std::vector<int> F{53, 57, 60, 64}, Dm{53, 57, 60, 62}, Bb{53, 58, 62, 69}, C{52, 55, 60, 62},
      Csus{53, 55, 60, 62}, Am{52, 55, 57, 60};
  static const std::vector<Chord> list{
      {0, 0, 4, 41, F},   {1, 0, 4, 50, Dm},  {2, 0, 4, 46, Bb},   {3, 0, 2, 48, Csus}, {3, 2, 2, 48, C},
      {4, 0, 4, 41, F},   {5, 0, 4, 45, Am},  {6, 0, 4, 46, Bb},   {7, 0, 4, 48, C},
      {8, 0, 4, 50, Dm},  {9, 0, 4, 46, Bb},  {10, 0, 4, 41, F},   {11, 0, 4, 48, C},
      {12, 0, 4, 46, Bb}, {13, 0, 4, 48, C},  {14, 0, 4, 50, Dm},  {15, 0, 2, 48, Csus}, {15, 2, 2, 48, C},
  };
  return list;
}

// A small tune, mostly on F G A C D, with E as a passing colour over C and Am.
const std::vector<Note>& melody() {
  static const std::vector<Note> list{
      {0, 0, 1, 72, .9},  {0, 1, .5, 69, .7},  {0, 1.5, .5, 72, .75}, {0, 2, 1, 74, .85}, {0, 3, 1, 72, .7},
      {1, 0, 1.5, 69, .85}, {1, 1.5, .5, 67, .65}, {1, 2, 1, 65, .75}, {1, 3, 1, 69, .7},
      {2, 0, 1, 74, .9},  {2, 1, .5, 72, .7},  {2, 1.5, .5, 74, .75}, {2, 2, 1.5, 77, .9}, {2, 3.5, .5, 74, .65},
      {3, 0, 2, 72, .85}, {3, 2, 1, 67, .7},   {3, 3, .5, 69, .65},  {3, 3.5, .5, 67, .6},
      {4, 0, 1, 72, .9},  {4, 1, .5, 69, .7},  {4, 1.5, .5, 72, .75}, {4, 2, 1, 77, .9}, {4, 3, .5, 74, .7},
      {4, 3.5, .5, 72, .65},
      {5, 0, 1, 69, .85}, {5, 1, 1, 72, .75},  {5, 2, 1.5, 76, .85}, {5, 3.5, .5, 74, .65},
      {6, 0, 1, 74, .85}, {6, 1, 1, 77, .8},   {6, 2, .5, 74, .7},   {6, 2.5, .5, 72, .65}, {6, 3, 1, 69, .75},
      {7, 0, 3, 67, .8},  {7, 3, .5, 69, .55}, {7, 3.5, .5, 72, .6},
      {8, 0, 1, 77, .9},  {8, 1, .5, 74, .7},  {8, 1.5, .5, 77, .75}, {8, 2, 1, 81, .9}, {8, 3, 1, 79, .75},
      {9, 0, 1.5, 77, .85}, {9, 1.5, .5, 74, .65}, {9, 2, 1, 72, .75}, {9, 3, 1, 74, .7},
      {10, 0, 1, 72, .85}, {10, 1, 1, 69, .7}, {10, 2, .5, 72, .7}, {10, 2.5, .5, 74, .7}, {10, 3, 1, 77, .8},
      {11, 0, 2, 79, .9}, {11, 2, 1, 76, .7},  {11, 3, 1, 72, .7},
      {12, 0, 1, 74, .85}, {12, 1, .5, 77, .7}, {12, 1.5, .5, 74, .7}, {12, 2, 1, 72, .75}, {12, 3, 1, 69, .7},
      {13, 0, 1, 67, .8}, {13, 1, .5, 69, .65}, {13, 1.5, .5, 72, .7}, {13, 2, 2, 74, .85},
      {14, 0, 1, 77, .85}, {14, 1, 1, 74, .75}, {14, 2, 1, 72, .75}, {14, 3, 1, 69, .7},
      {15, 0, 1.5, 67, .8}, {15, 1.5, .5, 65, .6}, {15, 2, 2, 67, .7},
  };
  return list;
}

// Pad tone: two slightly detuned soft oscillators, slow swell, long release.
void addPad(Signal& out, double startSec, double lengthSec, double hz, double amp) {
  const double attack = 0.35, release = 0.8;
  const int start = toSamples(startSec);
  const int len = toSamples(lengthSec + release);
  const double holdEnd = lengthSec;
  const double detune[2] = {std::pow(2.0, -4.0 / 1200), std::pow(2.0, 4.0 / 1200)};
  for (int i = 0; i < len && start + i < static_cast<int>(out.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double env = smoothRamp(t / attack) * std::exp(-t / 5.0);
    if (t > holdEnd) env *= smoothRamp(1.0 - (t - holdEnd) / release);
    double s = 0;
    for (double d : detune) {
      const double w = 2.0 * kPi * hz * d * t;
      s += std::sin(w) + 0.28 * std::sin(2 * w) + 0.10 * std::sin(3 * w);
    }
    out[start + i] += amp * env * s;
  }
}

void addShaker(Signal& out, Rng& rng, double startSec, double amp) {
  const int start = toSamples(startSec), len = toSamples(0.07);
  const int attack = toSamples(0.004);
  for (int i = 0; i < len && start + i < static_cast<int>(out.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = smoothRamp(static_cast<double>(i) / attack) * std::exp(-t / 0.018) *
                       smoothRamp(static_cast<double>(len - 1 - i) / (len * 0.3));
    out[start + i] += amp * env * rng.bipolar();
  }
}

}  // namespace

Signal gardenTheme() {
  const int loop = toSamples(beatTime(kBars, 0));
  const int total = loop + toSamples(kTailSec);
  Rng rng(0x5EB60000);

  Signal lead(total, 0.0), pad(total, 0.0), bass(total, 0.0), kalimba(total, 0.0), shaker(total, 0.0);

  for (const Note& n : melody()) {
    const double hz = midiHz(n.pitch);
    const double decay = 0.55 * std::pow(523.25 / hz, 0.3);
    const double vel = n.vel * rng.range(0.95, 1.05);
    addStruck(lead, beatTime(n.bar, n.beat), hz, 0.30 * vel, marimbaModes(decay), 0.004,
              std::max(n.beats * kBeat + 0.5, 1.2), 0.08);
  }

  for (const Chord& c : chords()) {
    const double t0 = beatTime(c.bar, c.beat);
    const double len = c.beats * kBeat;
    for (int tone : c.tones) addPad(pad, t0, len, midiHz(tone), 0.030);

    // Bass: root on the one, fifth on three (root on the half-bar chords).
    const int fifth = c.root + 7 <= 52 ? c.root + 7 : c.root - 5;
    const std::vector<Mode> pluck{{1.0, 1.0, 0.45}, {2.0, 0.35, 0.25}, {3.0, 0.12, 0.12}};
    addStruck(bass, t0, midiHz(c.root), 0.24, pluck, 0.008, std::min(len, 1.5 * kBeat) + 0.1, 0.06);
    if (c.beats >= 4) {
      addStruck(bass, t0 + 2 * kBeat, midiHz(fifth), 0.18, pluck, 0.008, 1.0 * kBeat + 0.1, 0.06);
      addStruck(bass, t0 + 3.5 * kBeat, midiHz(c.root), 0.12, pluck, 0.008, 0.5 * kBeat, 0.05);
    }

    // Kalimba on the off-beats, walking the chord upwards and back.
    static const int order[] = {1, 2, 3, 2};
    for (int k = 0; k < static_cast<int>(c.beats); ++k) {
      const int tone = c.tones[order[k % 4]] + 12;
      addStruck(kalimba, t0 + (k + 0.5) * kBeat, midiHz(tone), 0.055 * rng.range(0.9, 1.1),
                {{1.0, 1.0, 0.16}, {5.4, 0.08, 0.03}}, 0.003, 0.5, 0.05);
    }
  }

  for (int e = 0; e < kBars * 8; ++e) {
    const bool offBeat = e % 2 == 1;
    addShaker(shaker, rng, e * kBeat / 2, (offBeat ? 0.11 : 0.05) * rng.range(0.85, 1.15));
  }
  {
    Biquad hp = Biquad::highpass(4500, 0.7071), lp = Biquad::lowpass(9000, 0.7071);
    hp.run(shaker);
    lp.run(shaker);
  }
  {
    Biquad lp = Biquad::lowpass(2200, 0.7071);
    lp.run(pad);
  }

  const Signal leadEcho = echo(lead, 0.375, 0.28, 2500);
  Signal send(total, 0.0);
  addInto(send, lead, 1.0);
  addInto(send, leadEcho, 0.5);
  addInto(send, pad, 0.6);
  addInto(send, kalimba, 1.0);
  const Signal wet = reverb(send, 0.6, 0.4);

  Signal mix(total, 0.0);
  addInto(mix, lead, 1.0);
  addInto(mix, leadEcho, 0.22);
  addInto(mix, pad, 1.0);
  addInto(mix, bass, 1.0);
  addInto(mix, kalimba, 1.0);
  addInto(mix, shaker, 1.0);
  addInto(mix, wet, 0.35);
  Biquad dc = Biquad::highpass(30, 0.7071);
  dc.run(mix);

  // Everything must have died away inside the tail, or folding it back would leave
  // a step where the next pass begins.
  double tailEnd = 0, body = peakOf(mix);
  for (int i = total - toSamples(0.5); i < total; ++i) tailEnd = std::max(tailEnd, std::abs(mix[i]));
  if (body <= 0 || tailEnd > 1e-4 * body) throw std::runtime_error("music tail does not decay within the render");

  for (int i = loop; i < total; ++i) mix[i - loop] += mix[i];
  mix.resize(loop);
  scaleToPeak(mix, kMusicPeak);
  return mix;
}

}  // namespace synth

/*
 * Builds and processes mono sample buffers at a fixed rate: seconds become sample counts through
 * toSamples, and hertz become filter coefficients through omega. Functions taking a non-const
 * Signal edit it in place and never resize it, so the caller allocates room for tails first.
 * reverb and echo instead return a new wet buffer of the input's length. Filter and delay memory
 * starts at zero and advances once per sample, so samples must be processed in order.
 */
#include "dsp.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace synth {

int toSamples(double seconds) { return static_cast<int>(std::lround(seconds * kRate)); }

// Note 69 gives 440 Hz and each 12 steps double it, so 81 gives 880; fractional notes work too.
double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

uint64_t Rng::next() {
  // Only this addition changes the state; the mixing below works on a copy. Unsigned overflow
  // wraps, which is intended.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53 and
// never rounds up to 1.
double Rng::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

namespace {

struct Raw {
  double b0, b1, b2, a0, a1, a2;
};

// The cap at 21609 Hz stays below Nyquist, where sin(w) would reach zero and take alpha, and with
// it the damping, away.
double omega(double hz) { return 2.0 * kPi * std::min(hz, 0.49 * kRate) / kRate; }

}  // namespace

Biquad Biquad::lowpass(double hz, double q) {
  const double w = omega(hz), c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
  const Raw r{(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
  Biquad f;
  // process() has no a0 term, so everything is divided by it here.
  f.b0_ = r.b0 / r.a0; f.b1_ = r.b1 / r.a0; f.b2_ = r.b2 / r.a0;
  f.a1_ = r.a1 / r.a0; f.a2_ = r.a2 / r.a0;
  return f;
}

Biquad Biquad::highpass(double hz, double q) {
  const double w = omega(hz), c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
  const Raw r{(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
  Biquad f;
  f.b0_ = r.b0 / r.a0; f.b1_ = r.b1 / r.a0; f.b2_ = r.b2 / r.a0;
  f.a1_ = r.a1 / r.a0; f.a2_ = r.a2 / r.a0;
  return f;
}

Biquad Biquad::bandpass(double hz, double q) {
  const double w = omega(hz), c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
  const Raw r{alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
  Biquad f;
  f.b0_ = r.b0 / r.a0; f.b1_ = r.b1 / r.a0; f.b2_ = r.b2 / r.a0;
  f.a1_ = r.a1 / r.a0; f.a2_ = r.a2 / r.a0;
  return f;
}

double smoothRamp(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return 0.5 - 0.5 * std::cos(kPi * x);
}

void fadeIn(Signal& s, int n) {
  // With n at 0 the loop is skipped, so the division by n never happens.
  n = std::min<int>(n, static_cast<int>(s.size()));
  for (int i = 0; i < n; ++i) s[i] *= smoothRamp(static_cast<double>(i) / n);
}

void fadeOut(Signal& s, int n) {
  const int size = static_cast<int>(s.size());
  n = std::min(n, size);
  // The last sample lands on exactly zero.
  for (int i = 0; i < n; ++i) s[size - 1 - i] *= smoothRamp(static_cast<double>(i) / n);
}

double peakOf(const Signal& s) {
  double p = 0;
  for (double x : s) p = std::max(p, std::abs(x));
  return p;
}

void scaleToPeak(Signal& s, double target) {
  const double p = peakOf(s);
  // A silent buffer has no peak to divide by and stays silent.
  if (p <= 0) return;
  const double g = target / p;
  for (double& x : s) x *= g;
}

void addInto(Signal& dst, const Signal& src, double gain, int offset) {
  for (size_t i = 0; i < src.size(); ++i) {
    // Signed, so a negative offset skips the head of src: -3 drops its first three samples.
    const long j = static_cast<long>(i) + offset;
    if (j < 0) continue;
    if (j >= static_cast<long>(dst.size())) break;
    dst[j] += gain * src[i];
  }
}

void addStruck(Signal& out, double startSec, double hz, double amp, const std::vector<Mode>& modes,
               double attackSec, double lengthSec, double releaseSec) {
  const int start = toSamples(startSec);
  const int length = toSamples(lengthSec);
  const int attack = std::max(1, toSamples(attackSec));
  // Capped at length so the release never begins before the note does.
  const int release = std::max(1, std::min(toSamples(releaseSec), length));
  const double dt = 1.0 / kRate;
  for (const Mode& m : modes) {
    const double f = hz * m.ratio;
    if (f >= 0.45 * kRate) continue;
    const double w = 2.0 * kPi * f * dt;
    // Per-sample factor: multiplied over m.decay seconds it comes to 1/e.
    const double k = std::exp(-dt / m.decay);
    double env = amp * m.gain;
    for (int i = 0; i < length; ++i) {
      const long j = static_cast<long>(start) + i;
      if (j >= static_cast<long>(out.size())) break;
      double shape = 1.0;
      if (i < attack) shape *= smoothRamp(static_cast<double>(i) / attack);
      if (i >= length - release) shape *= smoothRamp(static_cast<double>(length - 1 - i) / release);
      // Samples before the buffer are skipped, yet env still decays, so a voice with a negative
      // start enters partway through.
      if (j >= 0) out[j] += env * shape * std::sin(w * i);
      env *= k;
    }
  }
}

Signal reverb(const Signal& in, double room, double damp) {
  // Comb lengths spread between 25 and 37 ms and mutually detuned, so the combs don't
  // reinforce each other into a metallic ring.
  static constexpr std::array<int, 8> kCombs{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static constexpr std::array<int, 4> kAllpasses{556, 441, 341, 225};
  // Room 0 to 1 maps to 0.70 to 0.98; at 1 or more the combs would not die away.
  const double feedback = 0.7 + 0.28 * room;

  struct Comb {
    std::vector<double> buf;
    size_t pos = 0;
    double store = 0;
  };
  std::vector<Comb> combs;
  for (int n : kCombs) combs.push_back(Comb{std::vector<double>(n, 0.0)});
  std::vector<std::vector<double>> aps;
  std::vector<size_t> apPos(kAllpasses.size(), 0);
  for (int n : kAllpasses) aps.emplace_back(n, 0.0);

  Signal out(in.size(), 0.0);
  for (size_t i = 0; i < in.size(); ++i) {
    const double x = in[i] * 0.015;
    double acc = 0;
    for (Comb& c : combs) {
      // Read before the slot is overwritten: it holds what was stored one buffer length ago, which
      // is the delay.
      const double y = c.buf[c.pos];
      // One-pole low-pass inside the loop, so highs fade faster than lows; damp 0 bypasses it.
      c.store = y * (1 - damp) + c.store * damp;
      c.buf[c.pos] = x + c.store * feedback;
      if (++c.pos == c.buf.size()) c.pos = 0;
      acc += y;
    }
    for (size_t a = 0; a < aps.size(); ++a) {
      double& slot = aps[a][apPos[a]];
      // The stages run in series, and y needs the old slot value, so it comes before the update.
      const double y = slot - acc;
      slot = acc + slot * 0.5;
      if (++apPos[a] == aps[a].size()) apPos[a] = 0;
      acc = y;
    }
    out[i] = acc;
  }
  return out;
}

Signal echo(const Signal& in, double delaySec, double feedback, double lowpassHz) {
  const size_t d = static_cast<size_t>(toSamples(delaySec));
  Signal out(in.size(), 0.0);
  Biquad tone = Biquad::lowpass(lowpassHz, 0.7071);
  // out[i] = lowpass(in[i - d] + feedback * out[i - d]): each repeat a little darker.
  for (size_t i = d; i < in.size(); ++i) out[i] = tone.process(in[i - d] + feedback * out[i - d]);
  return out;
}

}  // namespace synth

// Small DSP kit for the build-time sound generator. Everything here is linear and
// time-invariant unless it says otherwise, so the music can be rendered with a tail
// and folded back onto its start for a seamless loop.
#pragma once

#include <cstdint>
#include <vector>

namespace synth {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<double>;

int toSamples(double seconds);
double midiHz(double note);

// Fixed PRNG (splitmix64): the standard distributions differ between library
// versions, and the sounds must come out the same on every machine.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  double uniform();                  // [0, 1)
  double bipolar() { return 2.0 * uniform() - 1.0; }
  double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

 private:
  uint64_t state_;
};

// Biquad from the usual audio-EQ cookbook formulas (transposed direct form II).
class Biquad {
 public:
  static Biquad lowpass(double hz, double q);
  static Biquad highpass(double hz, double q);
  static Biquad bandpass(double hz, double q);  // 0 dB at the centre

  double process(double x) {
    const double y = b0_ * x + z1_;
    z1_ = b1_ * x - a1_ * y + z2_;
    z2_ = b2_ * x - a2_ * y;
    return y;
  }
  void run(Signal& s) {
    for (double& x : s) x = process(x);
  }

 private:
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double z1_ = 0, z2_ = 0;
};

// 0 -> 1 along half a cosine: a ramp with no corner at either end.
double smoothRamp(double x);

// Multiplies the first / last `n` samples by a smooth ramp, so the ends are exact zeros.
void fadeIn(Signal& s, int n);
void fadeOut(Signal& s, int n);

double peakOf(const Signal& s);
void scaleToPeak(Signal& s, double target);
void addInto(Signal& dst, const Signal& src, double gain, int offset = 0);

// One partial of a struck tone: frequency ratio to the fundamental, level, and
// 1/e decay time in seconds.
struct Mode {
  double ratio;
  double gain;
  double decay;
};

// Adds a struck / plucked tone (bell, marimba, pluck): decaying partials behind a
// raised-cosine attack, closed by a short release so the voice ends at exact zero.
// Partials too close to Nyquist are dropped rather than left to alias.
void addStruck(Signal& out, double startSec, double hz, double amp, const std::vector<Mode>& modes,
               double attackSec, double lengthSec, double releaseSec = 0.02);

// Mono reverb: eight damped combs into four allpasses. Returns the wet signal only,
// as long as the input; give the input a silent tail to hear the decay.
Signal reverb(const Signal& in, double room, double damp);

// Feedback echo with a low-pass in the loop; wet signal only.
Signal echo(const Signal& in, double delaySec, double feedback, double lowpassHz);

}  // namespace synth

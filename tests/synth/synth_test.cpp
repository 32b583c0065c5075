// Checks the synthesised sounds as the game will hear them: decoded from the Ogg
// files the build produced, plus the generator's command line and determinism.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#ifndef GE_SYNTH_EXE
#error "GE_SYNTH_EXE must name the generator"
#endif
#ifndef GE_SOUND_DIR
#error "GE_SOUND_DIR must name the generated sounds folder"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {"se0.ogg", "se1.ogg", "se2.ogg", "se3.ogg", "bgm0.ogg"};
const double kMinus1dBFS = std::pow(10.0, -1.0 / 20.0);

struct Decoded {
  std::string error;  // empty when the file decoded
  int channels = 0;
  long rate = 0;
  std::vector<float> pcm;  // first channel
  double seconds() const { return rate > 0 ? static_cast<double>(pcm.size()) / rate : 0.0; }
};

Decoded decode(const fs::path& path) {
  Decoded d;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) {
    d.error = "not an Ogg Vorbis file: " + path.string();
    return d;
  }
  const vorbis_info* vi = ov_info(&vf, -1);
  d.channels = vi->channels;
  d.rate = vi->rate;
  float** pcm = nullptr;
  int section = 0;
  long n = 0;
  while ((n = ov_read_float(&vf, &pcm, 4096, &section)) > 0) d.pcm.insert(d.pcm.end(), pcm[0], pcm[0] + n);
  if (n < 0) d.error = "decode error " + std::to_string(n) + " in " + path.string();
  ov_clear(&vf);
  return d;
}

const Decoded& decoded(const std::string& file) {
  static std::map<std::string, Decoded> cache;
  auto it = cache.find(file);
  if (it == cache.end()) it = cache.emplace(file, decode(fs::path(GE_SOUND_DIR) / file)).first;
  return it->second;
}

std::vector<unsigned char> readBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// "se0.ogg" -> "se0", for test names.
std::string stem(const char* file) { return fs::path(file).stem().string(); }

double peak(const std::vector<float>& s) {
  double p = 0;
  for (float x : s) p = std::max(p, static_cast<double>(std::abs(x)));
  return p;
}

// Runs the generator with exactly these arguments; captures both streams.
struct RunResult {
  int status = -1;
  std::string out, err;
};

RunResult runSynth(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path outFile = scratch / "stdout.txt", errFile = scratch / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all{GE_SYNTH_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunResult r;
  pid_t pid = 0;
  if (posix_spawn(&pid, GE_SYNTH_EXE, &actions, nullptr, argv.data(), environ) == 0) {
    int ws = 0;
    if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  }
  posix_spawn_file_actions_destroy(&actions);
  auto slurp = [](const fs::path& p) {
    const auto b = readBytes(p);
    return std::string(b.begin(), b.end());
  };
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  return r;
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ge_synth_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

// ----------------------------------------------------------------------------------
// Every file: decodes, mono at a rate the game's mixer takes, lasts as long as its
// use needs, and stays clear of clipping after the lossy round trip.

struct Expect {
  const char* file;
  double minSec, maxSec;
};

void PrintTo(const Expect& e, std::ostream* os) { *os << e.file; }

class EachSound : public ::testing::TestWithParam<Expect> {};

TEST_P(EachSound, DecodesAsMonoWithItsLength) {
  const Decoded& d = decoded(GetParam().file);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.channels, 1);
  EXPECT_TRUE(d.rate == 44100 || d.rate == 32000) << d.rate;
  EXPECT_GE(d.seconds(), GetParam().minSec);
  EXPECT_LE(d.seconds(), GetParam().maxSec);
}

TEST_P(EachSound, PeaksAudiblyButBelowMinusOneDbfs) {
  const Decoded& d = decoded(GetParam().file);
  ASSERT_EQ(d.error, "");
  const double p = peak(d.pcm);
  EXPECT_LT(p, kMinus1dBFS);
  EXPECT_GT(p, 0.2) << "nearly silent";
}

TEST_P(EachSound, HasNoDcOffset) {
  // A DC step turns into a thump at the start and the end of playback.
  const Decoded& d = decoded(GetParam().file);
  ASSERT_EQ(d.error, "");
  ASSERT_FALSE(d.pcm.empty());
  const double mean = std::accumulate(d.pcm.begin(), d.pcm.end(), 0.0) / d.pcm.size();
  EXPECT_LT(std::abs(mean), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Sounds, EachSound,
                         ::testing::Values(Expect{"se0.ogg", 0.6, 1.0}, Expect{"se1.ogg", 0.05, 0.12},
                                           Expect{"se2.ogg", 1.0, 1.4}, Expect{"se3.ogg", 0.45, 0.75},
                                           Expect{"bgm0.ogg", 30.0, 40.0}),
                         [](const auto& info) { return stem(info.param.file); });

// Effects start and stop on silence: a sound that begins or ends mid-wave clicks.
class EachEffect : public ::testing::TestWithParam<const char*> {};

TEST_P(EachEffect, StartsAndEndsNearSilence) {
  const Decoded& d = decoded(GetParam());
  ASSERT_EQ(d.error, "");
  ASSERT_GT(d.pcm.size(), 100u);
  EXPECT_LT(std::abs(d.pcm.front()), 0.01);
  EXPECT_LT(std::abs(d.pcm.back()), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Effects, EachEffect, ::testing::Values("se0.ogg", "se1.ogg", "se2.ogg", "se3.ogg"),
                         [](const auto& info) { return stem(info.param); });

// ----------------------------------------------------------------------------------
// The music loops forever, so its end runs straight into its start.

TEST(MusicLoop, JointIsNoLargerThanATypicalStep) {
  const Decoded& d = decoded("bgm0.ogg");
  ASSERT_EQ(d.error, "");
  const std::vector<float>& s = d.pcm;
  ASSERT_GT(s.size(), 1000u);
  std::vector<double> steps;
  steps.reserve(s.size());
  for (size_t i = 1; i < s.size(); ++i) steps.push_back(std::abs(s[i] - s[i - 1]));
  // "Typical": a step that nine in ten steps of the piece stay under.
  std::nth_element(steps.begin(), steps.begin() + steps.size() * 9 / 10, steps.end());
  const double typical = steps[steps.size() * 9 / 10];
  const double joint = std::abs(s.front() - s.back());
  EXPECT_LE(joint, typical) << "last " << s.back() << " first " << s.front();

  // The samples either side of the joint keep the same slope, too: no kink that
  // would be heard as a tick.
  const double before = s[s.size() - 1] - s[s.size() - 2];
  const double across = s.front() - s.back();
  const double after = s[1] - s[0];
  EXPECT_LE(std::abs(across - before), 2 * typical);
  EXPECT_LE(std::abs(after - across), 2 * typical);
}

TEST(MusicLoop, NoSilentGapAtEitherEnd) {
  // Quiet runs at the end and the start add up to a pause each time the music wraps.
  const Decoded& d = decoded("bgm0.ogg");
  ASSERT_EQ(d.error, "");
  const std::vector<float>& s = d.pcm;
  const double quiet = 0.01 * peak(s);
  size_t lead = 0, trail = 0;
  while (lead < s.size() && std::abs(s[lead]) < quiet) ++lead;
  while (trail < s.size() && std::abs(s[s.size() - 1 - trail]) < quiet) ++trail;
  EXPECT_LT(static_cast<double>(lead + trail) / d.rate, 0.05);
}

// ----------------------------------------------------------------------------------
// The generator itself.

class Generator : public ScratchDir {};

TEST_F(Generator, SameBytesOnEveryRunAndInTheBuild) {
  const fs::path a = dir_ / "a", b = dir_ / "b";
  const RunResult first = runSynth({a.string()}, dir_);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "");
  const RunResult second = runSynth({b.string()}, dir_);
  ASSERT_EQ(second.status, 0) << second.err;
  for (const char* f : kFiles) {
    SCOPED_TRACE(f);
    const auto bytes = readBytes(a / f);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == readBytes(b / f)) << "differs between two runs";
    EXPECT_TRUE(bytes == readBytes(fs::path(GE_SOUND_DIR) / f)) << "build's copy is stale";
  }
  // Only the five sounds: no leftover temporaries.
  EXPECT_EQ(std::distance(fs::directory_iterator(a), fs::directory_iterator()), 5);
}

TEST_F(Generator, RejectsBadArgumentsWithUsage) {
  const std::vector<std::vector<std::string>> cases{
      {}, {""}, {"--help"}, {"-o"}, {(dir_ / "x").string(), (dir_ / "y").string()}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "<none>" : args[0]);
    const RunResult r = runSynth(args, dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(Generator, ReportsAnUnwritableFolder) {
  // A folder path that runs through a regular file can never be created.
  { std::ofstream(dir_ / "plain") << "x"; }
  const RunResult r = runSynth({(dir_ / "plain" / "sounds").string()}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ge_synth:"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(Generator, ReportsAFileItCannotReplace) {
  // A directory sitting where an output file goes: the write must fail cleanly and
  // leave no temporary behind.
  const fs::path out = dir_ / "out";
  fs::create_directories(out / "se2.ogg" / "blocker");
  const RunResult r = runSynth({out.string()}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("se2.ogg"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out / "se2.ogg.tmp"));
}

}  // namespace

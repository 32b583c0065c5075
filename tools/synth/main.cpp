// ge_synth OUTDIR: renders the game's sound effects and music into OUTDIR as Ogg
// Vorbis. Silent on success; errors go to stderr with exit status 1, bad arguments
// print the usage with exit status 2.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "sounds.hpp"
#include "vorbis_out.hpp"

namespace fs = std::filesystem;

namespace {

struct Asset {
  const char* file;
  std::function<synth::Signal()> render;
  bool loops;
};

std::vector<float> toFloat(const synth::Signal& s, const char* name) {
  std::vector<float> out;
  out.reserve(s.size());
  for (double x : s) {
    if (!std::isfinite(x) || std::abs(x) >= 1.0)
      throw std::runtime_error(std::string(name) + ": rendered sample out of range");
    out.push_back(static_cast<float>(x));
  }
  return out;
}

// Written beside the target and renamed over it, so a failed run never leaves a
// truncated file that the build would take as up to date.
void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + tmp.string());
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      throw std::runtime_error("cannot write " + tmp.string());
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw std::runtime_error("cannot replace " + path.string() + ": " + ec.message());
  }
}

void usage() { std::fputs("usage: ge_synth OUTDIR\n  writes se0.ogg .. se3.ogg and bgm0.ogg into OUTDIR\n", stderr); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    usage();
    return 2;
  }
  try {
    const fs::path dir(argv[1]);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
      std::fprintf(stderr, "ge_synth: cannot create directory %s: %s\n", dir.c_str(),
                   ec ? ec.message().c_str() : "not a directory");
      return 1;
    }

    const Asset assets[] = {
        {"se0.ogg", synth::successChime, false}, {"se1.ogg", synth::softClick, false},
        {"se2.ogg", synth::waterArrival, false}, {"se3.ogg", synth::drawerSlide, false},
        {"bgm0.ogg", synth::gardenTheme, true},
    };
    int serial = 0x47450000;
    for (const Asset& a : assets) {
      const std::vector<float> pcm = toFloat(a.render(), a.file);
      synth::OggOptions options;
      options.rate = synth::kRate;
      options.quality = a.loops ? 0.3f : 0.4f;
      options.serial = serial++;
      options.tags = {{"TITLE", a.file}};
      if (a.loops) {
        // Players that honour these loop the music sample-exactly over the whole file.
        options.tags.push_back({"LOOPSTART", "0"});
        options.tags.push_back({"LOOPLENGTH", std::to_string(pcm.size())});
      }
      writeFile(dir / a.file, synth::encodeOgg(pcm, options));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ge_synth: %s\n", e.what());
    return 1;
  }
  return 0;
}

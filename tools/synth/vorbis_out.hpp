// Ogg Vorbis encoding of a mono signal into memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace synth {

struct OggOptions {
  int rate = 44100;
  float quality = 0.35f;
  int serial = 1;  // fixed, so the same input always gives the same bytes
  std::vector<std::pair<std::string, std::string>> tags;
};

// Throws std::runtime_error when the encoder refuses the settings.
std::vector<unsigned char> encodeOgg(const std::vector<float>& mono, const OggOptions& options);

}  // namespace synth

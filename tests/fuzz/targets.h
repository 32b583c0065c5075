// The fuzz targets' entry points, shared by the libFuzzer binaries and the replay of
// the regression cases (replay.cpp), which runs them without libFuzzer.
//
// Each returns 0; a broken promise (what the store or the loader must guarantee for
// any input) is printed on stderr and aborts, so libFuzzer keeps the input and a
// replay fails.
#pragma once
#include <cstddef>
#include <cstdint>

namespace gefuzz {

// The bytes are the store's database file; after the marker below (when present), the
// rest is the write-ahead log beside it, as a killed game leaves them.
int storeFile(const uint8_t* data, size_t size);
inline constexpr char kLogMarker[] = "\n--ge-fuzz-log--\n";

// The bytes are a template file, and the same bytes a scene file.
int templateFile(const uint8_t* data, size_t size);

// The bytes are a play driver script, run on the whole game headless.
int driverScript(const uint8_t* data, size_t size);

}  // namespace gefuzz

/*
 * Encodes a mono float signal as an Ogg Vorbis stream held in memory. Samples go through libvorbis
 * analysis and come out as packets, libogg gathers those into pages, and each page's bytes are
 * appended to the result. One Encoder holds the library state for the whole call, and the three
 * header packets must enter the stream before any audio.
 */
#include "vorbis_out.hpp"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace synth {
namespace {

// Owns the libvorbis/libogg state so every exit path releases it.
struct Encoder {
  vorbis_info vi{};
  vorbis_comment vc{};
  vorbis_dsp_state vd{};
  vorbis_block vb{};
  ogg_stream_state os{};
  // Each is set right after its init call, so a throw partway through clears only what was set up.
  bool dsp = false, block = false, stream = false;

  Encoder() {
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
  }
  // Runs in reverse order of setup, because the block refers to vd and vd refers to vi.
  ~Encoder() {
    if (stream) ogg_stream_clear(&os);
    if (block) vorbis_block_clear(&vb);
    if (dsp) vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

// Copies at once, since the page points into stream memory that later libogg calls may reuse.
void append(std::vector<unsigned char>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<unsigned char> encodeOgg(const std::vector<float>& mono, const OggOptions& options) {
  Encoder e;
  if (vorbis_encode_init_vbr(&e.vi, 1, options.rate, options.quality) != 0)
    throw std::runtime_error("vorbis encoder rejected rate " + std::to_string(options.rate));
  for (const auto& [key, value] : options.tags) vorbis_comment_add_tag(&e.vc, key.c_str(), value.c_str());
  if (vorbis_analysis_init(&e.vd, &e.vi) != 0) throw std::runtime_error("vorbis analysis init failed");
  e.dsp = true;
  vorbis_block_init(&e.vd, &e.vb);
  e.block = true;
  ogg_stream_init(&e.os, options.serial);
  e.stream = true;

  std::vector<unsigned char> out;
  ogg_page page;
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&e.vd, &e.vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&e.os, &header);
  ogg_stream_packetin(&e.os, &comments);
  ogg_stream_packetin(&e.os, &codebooks);
  // Audio starts on a fresh page, as decoders expect.
  while (ogg_stream_flush(&e.os, &page) != 0) append(out, page);

  auto drain = [&] {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&e.vd, &e.vb) == 1) {
      vorbis_analysis(&e.vb, nullptr);
      vorbis_bitrate_addblock(&e.vb);
      while (vorbis_bitrate_flushpacket(&e.vd, &packet) == 1) {
        ogg_stream_packetin(&e.os, &packet);
        while (ogg_stream_pageout(&e.os, &page) != 0) append(out, page);
      }
    }
  };

  constexpr size_t kChunk = 4096;
  // 10000 samples go in as 4096, 4096 and 1808; an empty signal skips the loop but still gets
  // headers and an end.
  for (size_t pos = 0; pos < mono.size(); pos += kChunk) {
    const size_t n = std::min(kChunk, mono.size() - pos);
    float** buffer = vorbis_analysis_buffer(&e.vd, static_cast<int>(n));
    std::memcpy(buffer[0], mono.data() + pos, n * sizeof(float));
    vorbis_analysis_wrote(&e.vd, static_cast<int>(n));
    drain();
  }
  // Zero samples lets analysis release what it still holds, so drain must run once more.
  vorbis_analysis_wrote(&e.vd, 0);  // end of stream
  drain();
  while (ogg_stream_flush(&e.os, &page) != 0) append(out, page);
  return out;
}

}  // namespace synth

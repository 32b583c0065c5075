// Shared by the platform tests: a throw-away asset root, a log catcher and a
// screenshot reader.
#pragma once
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log.h"

namespace fixtures {

namespace fs = std::filesystem;

// 100 x 100, all red.
inline const char* kRedSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)svg"
    R"svg(<rect x="0" y="0" width="100" height="100" fill="#ff0000"/></svg>)svg";
// 100 x 100, all white (to see a tint's colour).
inline const char* kWhiteSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)svg"
    R"svg(<rect x="0" y="0" width="100" height="100" fill="#ffffff"/></svg>)svg";
// 200 x 100: left half red, right half blue.
inline const char* kHalvesSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">)svg"
    R"svg(<rect x="0" y="0" width="100" height="100" fill="#ff0000"/>)svg"
    R"svg(<rect x="100" y="0" width="100" height="100" fill="#0000ff"/></svg>)svg";
// 100 x 10: black on the left to white on the right. (The rasteriser reads bare
// numbers in a bounding-box gradient as pixels; percentages are what it understands.)
inline const char* kGradientSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="10" viewBox="0 0 100 10">)svg"
    R"svg(<defs><linearGradient id="g" x1="0%" y1="0%" x2="100%" y2="0%">)svg"
    R"svg(<stop offset="0%" stop-color="#000000"/><stop offset="100%" stop-color="#ffffff"/>)svg"
    R"svg(</linearGradient></defs><rect x="0" y="0" width="100" height="10" fill="url(#g)"/></svg>)svg";

// Each object owns one directory, filled by the constructor and deleted by the destructor, so
// paths from root() and file() are good only while the object lives.
class TempAssets {
public:
    TempAssets() {
        static int counter = 0;
        // The process id keeps test processes running side by side apart, and the counter keeps
        // objects within one process apart: process 4242 gets ge_platform_test_4242_0, then
        // ge_platform_test_4242_1.
        root_ = fs::temp_directory_path() /
                ("ge_platform_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        // Process ids get reused, so a directory left by a killed run could otherwise bring its
        // old files into this one.
        fs::remove_all(root_);
        fs::create_directories(root_ / "fonts");
        // With an error code the copy does not throw; a missing font is reported as a test failure
        // and the remaining files are still written.
        std::error_code ec;
        fs::copy_file(GE_TEST_FONT, root_ / "fonts" / "DejaVuSans.ttf", ec);
        EXPECT_FALSE(ec) << "the test font " << GE_TEST_FONT << " is missing (fonts-dejavu-core): " << ec.message();
        write("art/red.svg", kRedSvg);
        write("art/white.svg", kWhiteSvg);
        write("art/halves.svg", kHalvesSvg);
        write("art/gradient.svg", kGradientSvg);
        write("art/broken.svg", "this is not a picture\n");
    }
    ~TempAssets() {
        // The error code keeps a failed removal from throwing, which would end the whole process
        // from inside a destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void write(const std::string& rel, const std::string& content) const {
        // An output stream does not create directories, so for "art/red.svg" the "art" directory
        // has to exist first. Writing the same path again replaces the content.
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }
    std::string root() const { return root_.string(); }
    std::string file(const std::string& rel) const { return (root_ / rel).string(); }

private:
    fs::path root_;
};

// Collects the engine log while alive.
class LogCapture {
public:
    LogCapture() {
        // The sink writes through `this`, so the destructor must remove it by the id kept here.
        id_ = eng::log().addSink([this](eng::LogLevel, const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { eng::log().removeSink(id_); }
    int count(const std::string& needle) const {
        int n = 0;
        // Adds one per matching line, however often the needle occurs within it.
        for (auto& l : lines) n += l.find(needle) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;

private:
    int id_;
};

// Plain ints leave room for -1, which Image::at() returns outside the picture.
struct Pixel {
    int r, g, b;
};

inline std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "rgb(" << p.r << "," << p.g << "," << p.b << ")svg";
}

// Compares each channel separately with the limit included: at the default tolerance 252 matches
// 255, but 251 does not.
inline bool near(const Pixel& a, const Pixel& b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A PNG read back as RGBA.
class Image {
public:
    explicit Image(const std::string& file) {
        SDL_Surface* loaded = IMG_Load(file.c_str());
        // The failure is not fatal to the test: the surface stays null, ok() is false, the sizes
        // are 0 and at() gives -1 in each channel.
        if (!loaded) {
            ADD_FAILURE() << "cannot read " << file << ": " << IMG_GetError();
            return;
        }
        // at() relies on four bytes per pixel in the order red, green, blue, alpha, whatever the
        // file held. The conversion makes a new surface, so the loaded one is freed separately.
        surface_ = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
    }
    ~Image() {
        if (surface_) SDL_FreeSurface(surface_);
    }
    // The destructor frees the surface, so a copy would free it a second time.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool ok() const { return surface_ != nullptr; }
    int w() const { return surface_ ? surface_->w : 0; }
    int h() const { return surface_ ? surface_->h : 0; }
    Pixel at(int x, int y) const {
        if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return Pixel{-1, -1, -1};
        // Rows are stepped by pitch, in bytes, since they may be padded: with a pitch of 408,
        // pixel (2, 1) starts at byte 416.
        const Uint8* p = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch + x * 4;
        return Pixel{p[0], p[1], p[2]};
    }

private:
    SDL_Surface* surface_ = nullptr;
};

constexpr Pixel kRed{255, 0, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0}, kGreen{0, 255, 0};

}  // namespace fixtures

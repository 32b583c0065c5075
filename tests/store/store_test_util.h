// Helpers shared by the store tests: a scratch folder and a capture of the engine log.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/log.h"

namespace storetest {

// A fresh folder under the test temp dir, removed at the end.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string tmpl = testing::TempDir() + "ge-store-XXXXXX";
        if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed for " << tmpl;
        path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
};

// Error lines written to the engine log while it lives.
struct LogCapture {
    std::vector<std::string> errors;
    int id;
    LogCapture() {
        id = eng::log().addSink([this](eng::LogLevel level, const std::string& line) {
            if (level == eng::LogLevel::Error) errors.push_back(line);
        });
    }
    ~LogCapture() { eng::log().removeSink(id); }
    std::string all() const {
        std::string s;
        for (auto& e : errors) s += "  " + e + "\n";
        return s;
    }
};

}  // namespace storetest

// A fresh folder per test, removed afterwards; optionally the working directory while it lives.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace krv::test {

// The program keeps its state files relative to the working directory, so most tests that touch files
// run inside a folder of their own. Made under the system's temporary folder with a random name and
// removed with everything in it when the object goes.
class ScratchDir {
  public:
    enum class Enter { kNo, kYes };

    explicit ScratchDir(Enter enter = Enter::kYes, const std::string& prefix = "krv-test-") {
        std::random_device seed;
        for (int attempt = 0;; ++attempt) {
            path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(seed()));
            std::error_code ec;
            if (std::filesystem::create_directory(path_, ec)) break;
            if (attempt > 100) throw std::runtime_error("cannot create a scratch folder: " + ec.message());
        }
        if (enter == Enter::kYes) {
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace krv::test

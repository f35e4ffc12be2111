#include "test_support.h"

#include <atomic>
#include <sstream>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("arcvane_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path conformance_dir(const std::string &sub)
{
    std::filesystem::path p = std::filesystem::path(ARCVANE_CONFORMANCE_DIR) / sub;
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) ? p : std::filesystem::path();
}

bool read_pgm(const std::filesystem::path &p, int &width, int &height, std::vector<uint8_t> &pixels)
{
    std::vector<uint8_t> bytes = read_bytes(p);
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (magic != "P5" || maxval != 255 || width <= 0 || height <= 0)
        return false;
    const size_t start = size_t(in.tellg()) + 1;
    if (bytes.size() < start + size_t(width) * height)
        return false;
    pixels.assign(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start + size_t(width) * height));
    return true;
}

} // namespace testsupport

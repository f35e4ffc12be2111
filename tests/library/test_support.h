// Helpers shared by the library tests.
#ifndef ARCVANE_TEST_SUPPORT_H
#define ARCVANE_TEST_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace testsupport {

// A fresh, empty folder for one test, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> read_bytes(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path &p, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The folder of real files from public sources, or empty when it is not beside the repository.
std::filesystem::path conformance_dir(const std::string &sub);

// A binary PGM (P5, maxval 255) as width, height and pixels; false when it cannot be read.
bool read_pgm(const std::filesystem::path &p, int &width, int &height, std::vector<uint8_t> &pixels);

} // namespace testsupport

#endif

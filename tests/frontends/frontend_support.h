// What the front-end tests share: whether the Python module was built beside them.
#ifndef ARCVANE_FRONTEND_SUPPORT_H
#define ARCVANE_FRONTEND_SUPPORT_H

#include <filesystem>
#include <system_error>

// Whether the build tree holds the Python module's extension (a build without Python has none).
inline bool python_module_built()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(fs::path(ARCVANE_PYTHON_PATH) / "arcvane", ec))
        if (e.path().filename().string().starts_with("_arcvane"))
            return true;
    return false;
}

#endif

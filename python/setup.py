"""Builds the compiled module with the project's own CMake build and puts it into the package.

pip install --no-build-isolation ./python   (in a virtual environment made with --system-site-packages)

ARCVANE_CMAKE_BUILD_DIR names an existing build tree to reuse (e.g. build/default); otherwise a
release build of just the library and the module is made under python/build/cmake.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE_ROOT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.environ.get("ARCVANE_CMAKE_BUILD_DIR")
        if build_dir:
            build_dir = Path(build_dir).resolve()
        else:
            build_dir = HERE / "build" / "cmake"
            subprocess.run(
                ["cmake", "-S", str(SOURCE_ROOT), "-B", str(build_dir), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DARCVANE_VIEWER=OFF", "-DARCVANE_BENCH=OFF",
                 "-DARCVANE_TESTS=OFF", "-DARCVANE_QT_PLUGIN=OFF",
                 f"-DPython3_EXECUTABLE={sys.executable}"],
                check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "arcvane_python"], check=True)
        built = build_dir / "python" / "arcvane" / Path(self.get_ext_filename(ext.name)).name
        if not built.exists():
            raise RuntimeError(f"the CMake build did not produce {built}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[Extension("arcvane._arcvane", sources=[])], cmdclass={"build_ext": CMakeBuild})

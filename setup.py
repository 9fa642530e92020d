"""Builds pcmlayer's extension with the project's CMake for setuptools.

pyproject.toml holds the package's description; this file adds the two
things setuptools cannot know: the version, read from the CMake project in
CMakeLists.txt (the one place it is set), and how the extension is made:
configure the project without tests or FMUs, build the target pcmlayer, and
copy the extension and the generated _version.py into the wheel's package.

Environment: CMAKE_BUILD_PARALLEL_LEVEL (jobs), CMAKE_GENERATOR and
CMAKE_CXX_COMPILER_LAUNCHER (e.g. ccache) are read by CMake itself.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\s*\S+\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(... VERSION x.y.z ...) line")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if not cmake:
            raise RuntimeError("pcmlayer is built with CMake: install it (Debian: apt-get install cmake)")
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [cmake, "-S", str(ROOT), "-B", str(build),
                     "-DCMAKE_BUILD_TYPE=" + ("Debug" if self.debug else "Release"),
                     "-DPCM_BUILD_TESTS=OFF", "-DPCM_BUILD_FMU=OFF", "-DPCM_BUILD_TOOLS=ON",
                     "-DPCM_BUILD_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable]
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure.append("-GNinja")
        try:  # pybind11's CMake package where it is installed as a Python package
            import pybind11
            configure.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
        except (ImportError, AttributeError):
            pass  # python/CMakeLists.txt also looks where Debian keeps it
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(build), "--target", "pcmlayer"], check=True)

        made = build / "python" / "pcmlayer"
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        extensions = sorted(made.glob("_core*.so")) + sorted(made.glob("_core*.pyd"))
        if len(extensions) != 1:
            raise RuntimeError(f"{made}: expected one built extension _core, found {extensions}")
        shutil.copyfile(extensions[0], target)
        shutil.copymode(extensions[0], target)
        shutil.copyfile(made / "_version.py", target.parent / "_version.py")


setup(version=project_version(), ext_modules=[CMakeExtension("pcmlayer._core")],
      cmdclass={"build_ext": BuildWithCMake})

"""Builds zelvane._zelvane with the repository's CMake, so that the library
inside it is compiled exactly as the project compiles it (the flags that
keep its arithmetic exact, each kernel's instruction set), then puts the
extension where setuptools packs it. The package folder must stay inside
the repository: the sources are found one level up."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
REPOSITORY = HERE.parent


def version():
    text = (REPOSITORY / "CMakeLists.txt").read_text()
    major, minor, patch = re.search(r"project\(Zelvane VERSION (\d+)\.(\d+)\.(\d+)", text).groups()
    return f"{major}.{minor}.{patch}"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configuration = "Debug" if self.debug else "Release"
        configure = [
            "cmake", "-S", str(REPOSITORY), "-B", str(build),
            f"-DCMAKE_BUILD_TYPE={configuration}",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DZELVANE_BUILD_PYTHON=ON",
            "-DZELVANE_BUILD_TESTS=OFF",
            "-DZELVANE_BUILD_TOOLS=OFF",
        ]
        jobs = str(self.parallel or os.cpu_count() or 1)
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(build), "--config", configuration,
                               "--target", "zelvane_python", "--parallel", jobs])
        built = sorted((build / "python" / "zelvane").glob("_zelvane*"))
        built = [path for path in built if path.suffix in (".so", ".pyd", ".dylib")]
        if len(built) != 1:
            raise RuntimeError(f"expected one extension in {build / 'python/zelvane'}, "
                               f"found {built}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=version(),
    ext_modules=[Extension("zelvane._zelvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)

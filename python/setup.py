"""Builds zelvane._zelvane with the repository's CMake, so that the library
inside it is compiled exactly as the project compiles it (the flags that
keep its arithmetic exact, each kernel's instruction set), then puts the
extension where setuptools packs it.

The library's sources are found one level up in the repository, or in
library/ beside this file in an sdist, whose own sdist command puts them
there: an sdist must build on a machine that has nothing else."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = pathlib.Path(__file__).resolve().parent
# What of the repository the extension's build reads: the top CMakeLists.txt
# configures every folder here even when it builds only the extension.
LIBRARY_PARTS = ["CMakeLists.txt", "cmake", "include", "lib", "platform", "framework", "module"]
PACKED = HERE / "library"


def repository():
    for candidate in (PACKED, HERE.parent):
        if (candidate / "CMakeLists.txt").is_file() and (candidate / "lib").is_dir():
            return candidate
    raise RuntimeError(f"the library's sources are neither in {PACKED} nor in {HERE.parent}")


def version():
    """project()'s version, whole: the one number every part of Zelvane carries."""
    text = (repository() / "CMakeLists.txt").read_text()
    return re.search(r"project\(Zelvane VERSION ([0-9]+(?:\.[0-9]+){2,3})\b", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configuration = "Debug" if self.debug else "Release"
        configure = [
            "cmake", "-S", str(repository()), "-B", str(build),
            f"-DCMAKE_BUILD_TYPE={configuration}",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DZELVANE_PYTHON_SOURCE_DIR={HERE}",
            "-DZELVANE_BUILD_PYTHON=ON",
            "-DZELVANE_BUILD_TESTS=OFF",
            "-DZELVANE_BUILD_TOOLS=OFF",
        ]
        jobs = str(self.parallel or min(os.cpu_count() or 1, 6))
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


class SdistWithLibrary(sdist):
    """The sdist of the package with the library's sources in library/.
    (LICENSE here is a link to the repository's, which the sdist holds as a
    file.)"""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        source = repository()
        if source == PACKED:  # an sdist made from an sdist: already there
            return
        packed = pathlib.Path(base_dir) / "library"
        for part in LIBRARY_PARTS:
            path = source / part
            if path.is_dir():
                shutil.copytree(path, packed / part,
                                ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
            else:
                packed.mkdir(parents=True, exist_ok=True)
                shutil.copy2(path, packed / part)


setup(
    version=version(),
    ext_modules=[Extension("zelvane._zelvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild, "sdist": SdistWithLibrary},
)

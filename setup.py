"""Builds the extension kelvor._kelvor with CMake: the project configured without the desktop
dialog, kelvor-cli and the tests, its target kelvor_python built, and the package the build tree
holds (the Python sources, the extension, data/ with the models and the geoid grid) copied into
the wheel."""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        root = os.path.dirname(os.path.abspath(__file__))
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        jobs = os.environ.get("KELVOR_BUILD_JOBS", str(min(os.cpu_count() or 1, 8)))
        subprocess.check_call(
            ["cmake", "-S", root, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release",
             "-DKELVOR_BUILD_UI=OFF", "-DKELVOR_BUILD_CLI=OFF", "-DKELVOR_BUILD_TESTS=OFF",
             "-DKELVOR_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", build, "--target", "kelvor_python", "-j", jobs])
        package = os.path.join(build, "python", "kelvor")
        for target in {os.path.dirname(self.get_ext_fullpath(ext.name)),
                       os.path.join(os.path.abspath(self.build_lib), "kelvor")}:
            shutil.copytree(package, target, dirs_exist_ok=True)


setup(ext_modules=[Extension("kelvor._kelvor", sources=[])], cmdclass={"build_ext": CMakeBuild})

"""The build of `pip install .`: the Python files of python/qxfunctions/, and the compiled parts
(the extension, libqxhost, libvorn, libvornutil and the plug-in module 3_0_qxfunctions.so) from a
CMake build, copied beside them with their search path set to their own folder, so that the
installed package needs nothing of the build tree.

The build folder is QX_BUILD_DIR when set (any configured build of this tree, built here for the
targets the package needs), else build-release/, configured with the release preset when it is
not there yet. patchelf (Debian's package patchelf) sets the search paths.
"""
import glob
import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

TOP = Path(__file__).resolve().parent
VERSION = re.search(r"project\(qxfunctions VERSION ([0-9.]+)",
                    (TOP / "CMakeLists.txt").read_text()).group(1)
TARGETS = ["qxpython", "qxfunctions", "qxhostlib"]


def run(*cmd):
    print(" ".join(cmd), flush=True)
    subprocess.run(cmd, check=True, cwd=TOP)


def cmake_build():
    given = os.environ.get("QX_BUILD_DIR")
    build = Path(given).resolve() if given else TOP / "build-release"
    if not (build / "CMakeCache.txt").exists():
        if given:
            raise SystemExit(f"QX_BUILD_DIR={given}: not a configured CMake build folder")
        run("cmake", "--preset", "release", "-DQX_BUILD_TESTS=OFF", "-DQX_BUILD_BENCH=OFF")
    run("cmake", "--build", str(build), "--target", *TARGETS, "-j", str(os.cpu_count() or 2))
    return build


class BuildPackage(build_py):
    def run(self):
        super().run()
        build = cmake_build()
        patchelf = shutil.which("patchelf")
        if not patchelf:
            raise SystemExit("patchelf not found: apt-get install patchelf (it sets the copied "
                             "libraries' search path to the package's folder)")
        out = Path(self.build_lib) / "qxfunctions"
        files = glob.glob(str(build / "python" / "qxfunctions" / "_qxfunctions*.so"))
        files += [str(build / "python" / "qxfunctions" / "_version.py")]
        lib = build / "lib"
        files += [str(lib / n) for n in ("libqxhost.so.3", "libvorn.so.3", "libvornutil.so.3",
                                        "3_0_qxfunctions.so")]
        for f in files:
            target = out / Path(f).name
            shutil.copyfile(os.path.realpath(f), target)
            if target.suffix == ".so" or ".so." in target.name:
                target.chmod(0o755)
                subprocess.run([patchelf, "--set-rpath", "$ORIGIN", str(target)], check=True)


class BinaryDistribution(Distribution):
    def has_ext_modules(self):  # the wheel holds compiled code for this platform
        return True


# setuptools' own build files go beside CMake's build folders, not into build/ (CMake's).
(TOP / "build-pip").mkdir(exist_ok=True)
setup(version=VERSION, packages=["qxfunctions"], package_dir={"qxfunctions": "python/qxfunctions"},
      cmdclass={"build_py": BuildPackage}, distclass=BinaryDistribution, zip_safe=False,
      options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}})

"""Builds the vyrsdfile package: the C libraries with CMake (scripts/build-python-native.sh),
the cffi extension linked against them with the run path $ORIGIN, and the libraries copied
into the package beside the extension, so that nothing else is installed."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT / "python" / "vyrsdfile"))
from _build_native import NATIVE_BUILD, NATIVE_STAGE  # noqa: E402


def shared_libraries(lib_dir):
    """The libraries of lib_dir under the names that the loader looks for (their SONAME)."""
    found = {}
    for path in sorted(lib_dir.glob("lib*.so*")):
        if path.is_symlink():
            continue
        dynamic = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True,
                                 text=True).stdout
        soname = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", dynamic)
        found[soname.group(1) if soname else path.name] = path
    return found


class BuildWithNative(build_ext):
    def run(self):
        subprocess.run(["bash", str(ROOT / "scripts" / "build-python-native.sh"), str(NATIVE_BUILD),
                        str(NATIVE_STAGE)], check=True)
        super().run()
        targets = [Path(self.build_lib) / "vyrsdfile"]
        if self.inplace:
            targets.append(ROOT / "python" / "vyrsdfile")
        for name, path in shared_libraries(NATIVE_STAGE / "lib").items():
            for target in targets:
                target.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, target / name)


setup(
    package_dir={"": "python"},
    packages=["vyrsdfile"],
    cffi_modules=["python/vyrsdfile/_build_native.py:ffibuilder"],
    cmdclass={"build_ext": BuildWithNative},
    zip_safe=False,
    # The build's files go beside the native build, apart from the CMake build directories.
    options={"build": {"build_base": str(NATIVE_BUILD / "setuptools")},
             "egg_info": {"egg_base": str(NATIVE_BUILD)}},
)

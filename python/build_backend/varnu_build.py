"""Builds the wheel of the varnu package with the standard library and CMake.

The wheel holds the Python files, the shared library (libvarnu.so.1,
varnu.dll or varnu.vlb) and the varnu command beside them, so that it works
wherever it is installed: a wheel for this platform (py3-none-PLATFORM).
Library and command come from a CMake build of the project that holds this
folder (python/ is inside it):

  - VARNU_BUILD_DIR set: that build folder, configured there first when it
    holds no CMake cache, and brought up to date (targets varnu and
    varnu_cli) otherwise, which costs a second when nothing changed;
  - else a Release build in a temporary folder, removed afterwards.

Hooks of PEP 517 and PEP 660; an editable install puts this folder on
sys.path and finds the library as an installed package does not (set
VARNU_LIBRARY).
"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROJECT = os.path.dirname(HERE)
PACKAGE = "varnu"
SUMMARY = "Exact in-place conversion between GBK, BIG5 and Shift-JIS, through the varnu library"
BUILD_DIR_VARIABLE = "VARNU_BUILD_DIR"
TARGETS = ["varnu", "varnu_cli"]


def _version():
    with open(os.path.join(HERE, PACKAGE, "__init__.py"), encoding="utf-8") as f:
        return re.search(r'^__version__ = "([^"]+)"', f.read(), re.M).group(1)


def _dist_info():
    return "%s-%s.dist-info" % (PACKAGE, _version())


def _platform_tag():
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def _tag():
    # ctypes, not the C API of Python: any Python 3 of this platform.
    return "py3-none-" + _platform_tag()


def _metadata():
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\nRequires-Python: >=3.8\n"
            % (PACKAGE, _version(), SUMMARY))


def _wheel_file():
    return ("Wheel-Version: 1.0\nGenerator: varnu_build\nRoot-Is-Purelib: false\nTag: %s\n"
            % _tag())


def _entry_points():
    return "[console_scripts]\nvarnu = varnu.__main__:main\n"


def _package_files():
    folder = os.path.join(HERE, PACKAGE)
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py") or name == "py.typed":
            with open(os.path.join(folder, name), "rb") as f:
                yield PACKAGE + "/" + name, f.read(), 0o644


def _library_names():
    if sys.platform == "win32":
        return ["varnu.vlb", "varnu.dll"]
    if sys.platform == "darwin":
        return ["libvarnu.1.dylib"]
    return ["libvarnu.so.1"]


def _command_name():
    return "varnu.exe" if sys.platform == "win32" else "varnu"


def _run(command):
    print("varnu_build: " + " ".join(command), file=sys.stderr, flush=True)
    subprocess.run(command, check=True, stdout=sys.stderr)


def _cmake_build(build_dir):
    """Builds the library and the command in `build_dir`, configuring it
    first when it holds no CMake cache."""
    if not os.path.exists(os.path.join(PROJECT, "CMakeLists.txt")):
        raise RuntimeError("varnu_build: %s holds no CMakeLists.txt; build the package from the "
                           "project's python/ folder, or set %s to a build folder of the project"
                           % (PROJECT, BUILD_DIR_VARIABLE))
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("varnu_build: cmake is needed to build the library and the command")
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        _run([cmake, "-S", PROJECT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
              "-DBUILD_TESTING=OFF", "-DVARNU_BUILD_CLI=ON", "-DVARNU_BUILD_BENCH=OFF"])
    _run([cmake, "--build", build_dir, "--config", "Release", "--parallel", str(os.cpu_count() or 2),
          "--target"] + TARGETS)


def _find(build_dir, names):
    """The first file of `names` under `build_dir` (a symbolic link followed)."""
    for folder, _, files in os.walk(build_dir):
        for name in names:
            if name in files:
                return os.path.realpath(os.path.join(folder, name))
    raise RuntimeError("varnu_build: %s holds none of %s" % (build_dir, ", ".join(names)))


def _native_files(build_dir):
    """The library and the command of the build in `build_dir`, as wheel entries."""
    library = _find(build_dir, _library_names())
    command = _find(os.path.join(build_dir, "cli") if os.path.isdir(os.path.join(build_dir, "cli"))
                    else build_dir, [_command_name()])
    # The library keeps the name the loader looks for first (its soname).
    library_name = os.path.basename(library)
    if library_name.startswith("libvarnu.so."):
        library_name = "libvarnu.so.1"
    for path, name, mode in [(library, library_name, 0o755), (command, "bin/" + _command_name(), 0o755)]:
        with open(path, "rb") as f:
            yield PACKAGE + "/" + name, f.read(), mode


def _built_files():
    named = os.environ.get(BUILD_DIR_VARIABLE)
    if named:
        build_dir = os.path.abspath(named)
        _cmake_build(build_dir)
        return list(_native_files(build_dir))
    with tempfile.TemporaryDirectory(prefix="varnu-build-") as build_dir:
        _cmake_build(build_dir)
        return list(_native_files(build_dir))


def _write_wheel(wheel_directory, files, tag):
    dist_info = _dist_info()
    files = list(files) + [(dist_info + "/METADATA", _metadata().encode(), 0o644),
                           (dist_info + "/WHEEL", _wheel_file().encode(), 0o644),
                           (dist_info + "/entry_points.txt", _entry_points().encode(), 0o644)]
    record = []
    name = "%s-%s-%s.whl" % (PACKAGE, _version(), tag)
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data, mode in files:
            info = zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o100000 | mode) << 16  # a regular file with its permissions
            wheel.writestr(info, data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            record.append("%s,sha256=%s,%d" % (path, digest, len(data)))
        record.append(dist_info + "/RECORD,,")
        wheel.writestr(dist_info + "/RECORD", "\n".join(record) + "\n")
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    folder = os.path.join(metadata_directory, _dist_info())
    os.makedirs(folder, exist_ok=True)
    for name, text in [("METADATA", _metadata()), ("WHEEL", _wheel_file()),
                       ("entry_points.txt", _entry_points())]:
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)
    return _dist_info()


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, list(_package_files()) + _built_files(), _tag())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path file that puts this folder on sys.path.
    return _write_wheel(wheel_directory, [(PACKAGE + "-editable.pth", (HERE + "\n").encode(), 0o644)],
                        _tag())


def build_sdist(sdist_directory, config_settings=None):
    # The Python files alone: building a wheel from it needs VARNU_BUILD_DIR.
    base = "%s-%s" % (PACKAGE, _version())
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        for path in ["pyproject.toml", "build_backend/varnu_build.py"] + [p for p, _, _ in _package_files()]:
            sdist.add(os.path.join(HERE, path), arcname=base + "/" + path)
        info = tarfile.TarInfo(base + "/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return name

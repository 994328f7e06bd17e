"""Finds and loads the varnu library: libvarnu.so on Linux, varnu.dll for a
64-bit Python on Windows, varnu.vlb for a 32-bit one. An installed wheel
holds it beside this file."""
import ctypes
import ctypes.util
import os
import struct
import sys
import sysconfig
from typing import Any, List, Optional, Tuple

_ENVIRONMENT = "VARNU_LIBRARY"
_loaded: Optional[Tuple[Any, str]] = None


def _file_names() -> List[str]:
    if sys.platform == "win32":
        return ["varnu.vlb"] if struct.calcsize("P") == 4 else ["varnu.dll"]
    if sys.platform == "darwin":
        return ["libvarnu.1.dylib", "libvarnu.dylib"]
    return ["libvarnu.so.1", "libvarnu.so"]


def _install_folders() -> List[str]:
    """The lib folders of the usual install prefixes, which the loader does
    not search until ldconfig has run."""
    folders: List[str] = []
    multiarch = sysconfig.get_config_var("MULTIARCH")
    for prefix in (sys.prefix, sys.base_prefix, "/usr/local"):
        for lib in (["lib", "lib/" + multiarch] if multiarch else ["lib"]) + ["lib64", "bin"]:
            folders.append(os.path.join(prefix, lib))
    return folders


def _candidates() -> List[str]:
    """Places to try, in order: the folder of this package, the platform's
    own search by name (LD_LIBRARY_PATH, the loader's cache and system
    folders; PATH on Windows), then the install prefixes."""
    package = os.path.dirname(os.path.abspath(__file__))
    names = _file_names()
    places = [os.path.join(package, name) for name in names]
    if sys.platform == "win32":
        found = ctypes.util.find_library(names[0])  # searches PATH
        if found:
            places.append(found)
    else:
        places.extend(names)  # dlopen's own search
    for folder in _install_folders():
        places.extend(os.path.join(folder, name) for name in names)
    return places


def _open(path: str) -> Tuple[Any, str]:
    # 32-bit Windows: Varnu uses the Windows API convention (stdcall).
    if sys.platform == "win32" and struct.calcsize("P") == 4:
        library = ctypes.WinDLL(path)
    else:
        library = ctypes.CDLL(path)
    function = library.Varnu
    function.argtypes = (ctypes.c_void_p, ctypes.c_int32)
    function.restype = ctypes.c_int32
    # Not in the 32-bit varnu.vlb, nor in libraries older than the package.
    for name, argtypes in (("VarnuUtf8", (ctypes.c_void_p, ctypes.c_int32)),
                           ("VarnuBuffer", (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32)),
                           ("VarnuUtf8Buffer", (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32)),
                           ("VarnuPhrases", (ctypes.c_void_p, ctypes.c_int32)),
                           ("VarnuPhrasesUtf8", (ctypes.c_void_p, ctypes.c_int32)),
                           ("VarnuPhrasesBuffer", (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32)),
                           ("VarnuPhrasesUtf8Buffer", (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32)),
                           ("VarnuChainForms", (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32))):
        optional = getattr(library, name, None)
        if optional is not None:
            optional.argtypes = argtypes
            optional.restype = ctypes.c_int32
    for name in ("VarnuPhrasesTo", "VarnuPhrasesUtf8To"):
        optional = getattr(library, name, None)
        if optional is not None:
            optional.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32)
            optional.restype = ctypes.c_int64
    return library, path


def load() -> Tuple[Any, str]:
    """Returns (library, path), loading the library on first use: the file
    that VARNU_LIBRARY names when it is set, else the first that loads of
    the places in _candidates(). Raises OSError when there is none."""
    global _loaded
    if _loaded is not None:
        return _loaded
    named = os.environ.get(_ENVIRONMENT)
    if named:
        try:
            _loaded = _open(named)
        except OSError as error:
            raise OSError("varnu: cannot load %s=%s: %s" % (_ENVIRONMENT, named, error)) from None
        return _loaded
    tried: List[str] = []
    for place in _candidates():
        if os.path.isabs(place) and not os.path.exists(place):
            continue
        try:
            _loaded = _open(place)
            return _loaded
        except (OSError, AttributeError) as error:
            tried.append("%s (%s)" % (place, error))
    raise OSError("varnu: the library %s was not found; install the package with pip "
                  "(pip install --no-build-isolation ./python builds it into the package), "
                  "or set %s to its full path%s"
                  % (" or ".join(_file_names()), _ENVIRONMENT,
                     "; tried: " + "; ".join(tried) if tried else ""))

"""Finds and runs the varnu command that the wheel carries beside the library."""
import os
import subprocess
import sys
from typing import List, Optional, Tuple

_ENVIRONMENT = "VARNU_COMMAND"


def command_name() -> str:
    return "varnu.exe" if sys.platform == "win32" else "varnu"


def path() -> str:
    """The command that VARNU_COMMAND names, else the one in this package's
    bin/ folder. Raises OSError when there is none."""
    named = os.environ.get(_ENVIRONMENT)
    if named:
        return named
    bundled = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", command_name())
    if not os.path.exists(bundled):
        raise OSError("varnu: the varnu command is not in %s; install the package with pip so that "
                      "it is built, or set %s to the command" % (os.path.dirname(bundled), _ENVIRONMENT))
    return bundled


def run(arguments: List[str], data: bytes, statuses: Optional[List[int]] = None) -> str:
    """Runs the command with `arguments`, `data` on its standard input, and
    returns its standard output; an exit status outside `statuses` (0 by
    default) raises RuntimeError with the command's standard error."""
    done = subprocess.run([path()] + arguments, input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if done.returncode not in (statuses or [0]):
        raise RuntimeError("varnu %s: exit status %d: %s" % (" ".join(arguments), done.returncode,
                                                            done.stderr.decode("utf-8", "replace").strip()))
    return done.stdout.decode("utf-8", "replace")


def run_for_errors(arguments: List[str], data: bytes) -> Tuple[int, str]:
    """Runs the command with `arguments`, `data` on its standard input, and
    returns its exit status and standard error; what it writes to standard
    output is dropped."""
    done = subprocess.run([path()] + arguments, input=data, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    return done.returncode, done.stderr.decode("utf-8", "replace")

"""python -m varnu ARGS, and the varnu console command of an environment:
runs the varnu command that the package carries with ARGS, so options,
output and exit statuses are the command's own."""
import os
import subprocess
import sys
from typing import List, Optional

from . import _command


def main(arguments: Optional[List[str]] = None) -> int:
    args = sys.argv[1:] if arguments is None else arguments
    try:
        command = _command.path()
    except OSError as error:
        print(error, file=sys.stderr)
        return 2
    if sys.platform != "win32" and arguments is None:
        # The process becomes the command: signals and exit status are its own.
        sys.stdout.flush()
        sys.stderr.flush()
        os.execv(command, [command] + args)
    return subprocess.call([command] + args)


if __name__ == "__main__":
    sys.exit(main())

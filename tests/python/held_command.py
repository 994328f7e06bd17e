"""The varnu command, held before it starts on a file whose name begins with
"held": for the test of a worker killed while its task runs.

    held_command.py GATE COMMAND... ARGUMENTS... FILE

For such a FILE it creates GATE/started-PARENT-SELF (the pids of the worker
that runs it and its own) and waits until GATE/open exists (at most five
minutes: then exit status 3); then, and at once for any other FILE, it
becomes COMMAND with its ARGUMENTS."""
import os
import sys
import time

gate, command = sys.argv[1], sys.argv[2:]
if os.path.basename(command[-1]).startswith("held"):
    open(os.path.join(gate, "started-%d-%d" % (os.getppid(), os.getpid())), "w").close()
    deadline = time.monotonic() + 300
    while not os.path.exists(os.path.join(gate, "open")):
        if time.monotonic() > deadline:
            sys.exit(3)
        time.sleep(0.02)
os.execv(command[0], command)

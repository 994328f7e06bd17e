"""What the outside tests of the varnu command share: a work folder per test,
the temporary files the command leaves, the one-call-per-string reference and
the environment of the fault-injection shim."""
import os
import shutil
import subprocess
import tempfile
import unittest


def reference(whole_convert, data, mode):
    """One Varnu call per NUL-separated string on the whole input."""
    return subprocess.run([whole_convert, str(mode)], input=data, capture_output=True,
                          check=True).stdout


def temporaries(folder):
    return [name for name in os.listdir(folder) if ".varnu-" in name]


def fault_env(fault_library, **settings):
    env = dict(os.environ)
    env["LD_PRELOAD"] = fault_library
    # A sanitizer build wants its runtime first; the shim only wraps libc.
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    env.update({key: str(value) for key, value in settings.items()})
    return env


class Folder(unittest.TestCase):
    """A test with a folder of its own, open to every user, removed after."""
    prefix = "varnu-cli-"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.prefix)
        os.chmod(self.dir, 0o777)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data, mode=0o644):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

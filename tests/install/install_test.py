"""Installs the build tree into a temporary prefix and uses it as a program
outside the project would: checks the installed layout, builds the consumer
project against the CMake package and runs it against the installed simulated
controller, imports the installed Python module and talks to the controller
from it, and builds or runs every code block of the README the same way: the
shell blocks from a folder laid out like the checkout, with a stand-in for
tools/in-root, each simulator they start gone once they returned.

Run by CTest with KZ_BUILD_DIR, KZ_SOURCE_DIR, KZ_VERSION, KZ_SOVERSION and
KZ_PYTHON_DIR (the module's folder relative to the prefix, empty when the tree
builds no module).
"""

import contextlib
import functools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

BUILD = Path(os.environ["KZ_BUILD_DIR"])
SOURCE = Path(os.environ["KZ_SOURCE_DIR"])
VERSION = os.environ["KZ_VERSION"]
SOVERSION = os.environ["KZ_SOVERSION"]
PYTHON_DIR = os.environ.get("KZ_PYTHON_DIR", "")

sys.path.insert(0, str(SOURCE / "tools" / "lib"))
from demo import Sim  # noqa: E402  (the simulator driver of the demo)

WORK = Path(tempfile.mkdtemp(prefix="kz-install-"))
PREFIX = WORK / "prefix"
SIM = PREFIX / "bin" / "korvanzelt-sim"
# The serial number the README's examples use.
README_SERIAL = "Pellan4-SIM0001"


def run(command, **kwargs):
    """Runs a command and fails the test with its output when it fails."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} exited with {done.returncode}:\n"
                             f"{done.stdout}")
    return done.stdout


def setUpModule():
    run(["cmake", "--install", BUILD, "--prefix", PREFIX])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def dynamic_entries(path, tag):
    """The values of one tag (NEEDED, SONAME, RUNPATH) of an ELF file's dynamic section."""
    text = run(["readelf", "-d", path])
    return re.findall(rf"\({tag}\)\s+\S+(?: \S+)*: \[([^\]]*)\]", text)


def build_consumer(source, build):
    """Configures and builds an outside project that finds korvanzelt in PREFIX alone."""
    run(["cmake", "-S", source, "-B", build, "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={PREFIX}",
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF", "-DCMAKE_BUILD_TYPE=Release"])
    run(["cmake", "--build", build])
    cache = (Path(build) / "CMakeCache.txt").read_text()
    found = re.search(r"^korvanzelt_DIR:PATH=(.*)$", cache, re.MULTILINE).group(1)
    return Path(found)


@contextlib.contextmanager
def simulated(serial):
    """The installed simulated controller of `serial` while the block runs."""
    sim = Sim(str(SIM), serial)
    try:
        yield sim
    finally:
        try:
            sim.stop()
        finally:
            sim.proc.stdout.close()


def readme_blocks():
    """(language, text) of every fenced code block of the README, in order."""
    text = (SOURCE / "README.md").read_text()
    return re.findall(r"^```(\S*)\n(.*?)^```\s*$", text, re.MULTILINE | re.DOTALL)


@functools.lru_cache(maxsize=None)
def consumer():
    """The consumer project with the README's C++ blocks added, built once:
    (its build folder, the package folder it found)."""
    source = WORK / "consumer"
    shutil.copytree(SOURCE / "tests" / "install" / "consumer", source)
    blocks = [code for language, code in readme_blocks() if language == "cpp"]
    for n, code in enumerate(blocks):
        (source / f"readme_{n}.cpp").write_text(code)
    for example in (SOURCE / "examples").glob("*.cpp"):
        shutil.copy(example, source / f"example_{example.name}")
    build = WORK / "consumer-build"
    return build, build_consumer(source, build)


@functools.lru_cache(maxsize=None)
def shell_sandbox():
    """A folder laid out as the checkout the README's shell blocks start in:
    tools/in-root (the stand-in), build/default (the build tree), and a home
    folder whose myapp is a copy of the consumer project."""
    sandbox = WORK / "checkout"
    (sandbox / "tools").mkdir(parents=True)
    shutil.copy(SOURCE / "tests" / "install" / "in_root_stand_in.sh", sandbox / "tools" / "in-root")
    (sandbox / "build").mkdir()
    (sandbox / "build" / "default").symlink_to(BUILD)
    shutil.copytree(SOURCE / "tests" / "install" / "consumer", sandbox / "home" / "myapp")
    return sandbox


def processes_marked(mark):
    """{pid: command line} of the running processes whose environment holds
    KZ_README_BLOCK=mark: whatever a block started, and all they started."""
    needle = f"KZ_README_BLOCK={mark}".encode()
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if needle in (entry / "environ").read_bytes().split(b"\0"):
                found[int(entry.name)] = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode()
        except OSError:
            continue  # ended meanwhile
    return found


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.1)
    return True


class InstalledLayout(unittest.TestCase):
    def test_shared_library_carries_version_and_soname(self):
        lib = PREFIX / "lib"
        real = lib / f"libkorvanzelt.so.{VERSION}"
        self.assertTrue(real.is_file() and not real.is_symlink(), sorted(os.listdir(lib)))
        self.assertEqual(os.readlink(lib / f"libkorvanzelt.so.{SOVERSION}"), real.name)
        self.assertEqual(os.readlink(lib / "libkorvanzelt.so"), f"libkorvanzelt.so.{SOVERSION}")
        self.assertEqual(dynamic_entries(real, "SONAME"), [f"libkorvanzelt.so.{SOVERSION}"])

    def test_exports_only_the_public_interface(self):
        real = PREFIX / "lib" / f"libkorvanzelt.so.{VERSION}"
        listing = run(["nm", "-D", "--defined-only", "-C", real])
        names = [line.split(" ", 2)[2] for line in listing.splitlines() if line.count(" ") >= 2]
        public = re.compile(r"^(?:(?:typeinfo|typeinfo name|vtable) for )?korvan::zelt::")
        # The private implementations and helpers live in korvan::zelt as well:
        # in its lower-case namespaces, a class's Impl and the robot's accessor.
        private = re.compile(r"korvan::zelt::(?:[a-z_]\w*::|\w+::Impl\b|RobotAccess\b)")
        internal = [name for name in names
                    if not public.match(name) or private.search(name.split("(")[0])]
        self.assertEqual(internal, [])
        self.assertIn("korvan::zelt::Robot::~Robot()", names)

    def test_nothing_internal_is_installed(self):
        installed = sorted(p.relative_to(PREFIX / "include").as_posix()
                           for p in (PREFIX / "include").rglob("*") if p.is_file())
        public = sorted(p.relative_to(SOURCE / "include").as_posix()
                        for p in (SOURCE / "include").rglob("*.h"))
        self.assertEqual(installed, public)
        archives = [p for p in PREFIX.rglob("*.a")]
        self.assertEqual(archives, [])

    def test_public_headers_include_only_the_standard_library_eigen_and_each_other(self):
        include = PREFIX / "include"
        for header in sorted(include.rglob("*.h")):
            for name in re.findall(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', header.read_text(),
                                   re.MULTILINE):
                ours = name.startswith("korvan/zelt/") and (include / name).is_file()
                standard = "/" not in name and "." not in name
                with self.subTest(header=header.name, include=name):
                    self.assertTrue(ours or standard or name.startswith("Eigen/"))

    def test_every_public_header_compiles_on_its_own(self):
        headers = sorted((PREFIX / "include").rglob("*.h"))
        flags = ["-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                 f"-I{PREFIX / 'include'}", "-I/usr/include/eigen3"]

        def compile_alone(header):
            unit = f"#include <{header.relative_to(PREFIX / 'include').as_posix()}>\n"
            return subprocess.run(["c++", *flags, "-x", "c++", "-"], input=unit, text=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

        with ThreadPoolExecutor(max_workers=3) as pool:
            for header, done in zip(headers, pool.map(compile_alone, headers)):
                with self.subTest(header=header.name):
                    self.assertEqual(done.returncode, 0, done.stdout)

    def test_simulated_controller_is_installed(self):
        self.assertTrue(os.access(PREFIX / "bin" / "korvanzelt-sim", os.X_OK))


class Consumer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build, cls.package_dir = consumer()
        cls.program = build / "robot_info"

    def test_finds_the_package_in_the_prefix(self):
        self.assertEqual(self.package_dir, PREFIX / "lib" / "cmake" / "korvanzelt")

    def test_links_the_installed_shared_library(self):
        self.assertIn(f"libkorvanzelt.so.{SOVERSION}", dynamic_entries(self.program, "NEEDED"))
        resolved = run(["ldd", self.program])
        self.assertIn(str(PREFIX / "lib" / f"libkorvanzelt.so.{SOVERSION}"), resolved)

    def test_examples_build_against_the_package_alone_and_run(self):
        build, _ = consumer()
        for example in (SOURCE / "examples").glob("*.cpp"):
            with self.subTest(example=example.stem):
                self.assertTrue(os.access(build / f"example_{example.stem}", os.X_OK))
        with simulated(README_SERIAL):
            out = run([build / "example_robot_status", README_SERIAL], timeout=60)
        self.assertIn("status: Ready, mode: NRT_JOINT_POSITION", out)
        self.assertIn("status: Ready, mode: IDLE", out)

    def test_connects_to_the_installed_simulated_controller(self):
        with simulated("QuorinH-INSTALLCPP"):
            info = json.loads(run([self.program, "QuorinH_INSTALLCPP"], timeout=60))
        # The normalised serial number, and what the controller reported.
        self.assertEqual(info["serial_num"], "QuorinH-INSTALLCPP")
        self.assertEqual(info["model_name"], "QuorinH")
        self.assertEqual(info["DoF"], 7)
        self.assertEqual(len(info["q_max"]), 7)


@unittest.skipUnless(PYTHON_DIR, "the tree builds no Python module")
class PythonModule(unittest.TestCase):
    def python(self, code):
        """Runs code under the build's interpreter with only the prefix's module
        folder added to the path, from a folder that holds no module."""
        env = {"PATH": os.environ["PATH"], "PYTHONPATH": str(PREFIX / PYTHON_DIR)}
        return run([sys.executable, "-s", "-c", code], env=env, cwd=WORK, timeout=120)

    def test_imports_from_the_prefix(self):
        where = self.python("import korvanzelt; print(korvanzelt.__file__)").strip()
        self.assertEqual(Path(where).parent, PREFIX / PYTHON_DIR)

    def test_connects_to_the_installed_simulated_controller(self):
        with simulated("Brisel-INSTALLPY"):
            out = self.python("import korvanzelt as kz\n"
                              "info = kz.Robot('Brisel-INSTALLPY', [], False).info()\n"
                              "print(info.serial_num, info.model_name, info.DoF)")
        self.assertEqual(out.split()[-3:], ["Brisel-INSTALLPY", "Brisel", "3"])


class Readme(unittest.TestCase):
    """Every code block of the README is one that this test builds or runs, each
    against the installed simulated controller of the serial number it uses."""

    def test_every_block_is_a_quick_start_this_test_runs(self):
        languages = [language for language, _ in readme_blocks()]
        self.assertIn("cpp", languages)
        self.assertIn("python", languages)
        self.assertIn("sh", languages)
        # Drawings are text; every other block is code that this test runs.
        for language in languages:
            self.assertIn(language, ("cpp", "python", "sh", "text"),
                          "a block that no test builds or runs")

    def run_against_sim(self, command, **kwargs):
        with simulated(README_SERIAL):
            return run(command, timeout=60, **kwargs)

    def test_cpp_blocks_build_and_run(self):
        build, _ = consumer()
        blocks = [code for language, code in readme_blocks() if language == "cpp"]
        for n in range(len(blocks)):
            with self.subTest(block=n):
                out = self.run_against_sim([build / f"readme_{n}"])
                self.assertIn(README_SERIAL, out)

    def test_cpp_blocks_end_with_a_message_when_no_controller_answers(self):
        build, _ = consumer()
        blocks = [code for language, code in readme_blocks() if language == "cpp"]
        for n in range(len(blocks)):
            with self.subTest(block=n):
                done = subprocess.run([build / f"readme_{n}"], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True, timeout=120)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn("[korvan::zelt::Robot]", done.stdout)
                self.assertNotIn("terminate called", done.stdout)

    def test_shell_blocks_run_and_leave_nothing_running(self):
        sandbox = shell_sandbox()
        blocks = [code for language, code in readme_blocks() if language == "sh"]
        for n, code in enumerate(blocks):
            with self.subTest(block=n):
                mark = f"{os.getpid()}-{n}"
                env = {"PATH": os.environ["PATH"], "HOME": str(sandbox / "home"),
                       "KZ_README_BLOCK": mark}
                # A file, not a pipe: a process left behind would hold a pipe
                # open and keep the call from returning at all.
                log = WORK / f"sh_block_{n}.log"
                with open(log, "w") as out:
                    done = subprocess.run(["bash", "-e", "-c", code], stdout=out,
                                          stderr=subprocess.STDOUT, env=env, cwd=sandbox,
                                          timeout=240)
                text = log.read_text()
                self.assertEqual(done.returncode, 0, text)
                # The simulator said it was ready and the program read the
                # robot it plays.
                self.assertIn('{"ready":true,"serial_number":"Pellan4-SIM0001"}', text)
                self.assertIn(f'"serial_num": "{README_SERIAL}"', text)
                ended = wait_until(lambda: not processes_marked(mark), 20)
                left = processes_marked(mark)
                for pid in left:  # the block's own processes, so the next block starts clean
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(pid, signal.SIGKILL)
                self.assertTrue(ended, f"still running after the block returned: {left}")

    @unittest.skipUnless(PYTHON_DIR, "the tree builds no Python module")
    def test_python_blocks_run(self):
        env = {"PATH": os.environ["PATH"], "PYTHONPATH": str(PREFIX / PYTHON_DIR)}
        for n, code in enumerate(c for language, c in readme_blocks() if language == "python"):
            with self.subTest(block=n):
                out = self.run_against_sim([sys.executable, "-s", "-c", code], env=env, cwd=WORK)
                self.assertIn(README_SERIAL, out)


if __name__ == "__main__":
    unittest.main()

"""Progress lines of zavelt and vexo-info, with standard error on a
pseudo-terminal.

    python3 progress_test.py ZAVELT VEXO_INFO

A run is made slow on purpose: zavelt's standard output is a pipe that is
not read for a while, so zavelt blocks once the pipe is full; vexo-info gets
its input through a pipe that is fed in two parts with a pause between them.
"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
import unittest

ZAVELT = VEXO_INFO = None

HEADER = (
    "V 2000.2004.1\n"
    "ARRAY ovanta-b-10 104.3 51.8 1366 1 2\n"
    "OM 1 1 1 0 0 30 dn q370-russ-coax 1 1 0.3\n"
    "OM 2 2 1 0 0 10 dn q370-russ-coax 2 1 0.3\n"
)


def events(first, n):
    return "".join(
        "EM %d 7 2004 100 %d.000000000 0\nHT 1 1.5 1 ? 10 5\nHT 2 0.5 1 ? 40 7\nEE\n"
        % (i, i % 86400)
        for i in range(first, first + n)
    )


FOOTER = "TEND ? ? ?\nEND\n"


class Run:
    """A program with standard error on a pty; what the terminal saw."""

    def __init__(self, argv, stdin=subprocess.DEVNULL, cwd=None):
        master, slave = pty.openpty()
        self.master = master
        self.proc = subprocess.Popen(
            argv, stdin=stdin, stdout=subprocess.PIPE, stderr=slave, close_fds=True, cwd=cwd
        )
        os.close(slave)
        self.tty = b""
        self.started = time.monotonic()
        self.ended = None

    def pump(self, seconds):
        """Collect terminal output for a while."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                self.read_tty()

    def read_tty(self):
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the other end is closed
            return False
        if not data:
            return False
        self.tty += data
        return True

    def finish(self):
        out = self.proc.stdout.read()
        self.proc.stdout.close()
        self.proc.wait()
        self.ended = time.monotonic()
        while select.select([self.master], [], [], 0.2)[0] and self.read_tty():
            pass
        os.close(self.master)
        return out


def without_history(out):
    """The output without its history lines, which hold the command line."""
    return b"".join(l for l in out.splitlines(True) if not l.startswith(b"HI "))


def drawn_lines(tty):
    """The progress lines drawn, without the erasing sequences."""
    return [p for p in tty.split(b"\r") if p and p != b"\x1b[K"]


class ZaveltProgress(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.input = os.path.join(cls.dir.name, "big.f2k")
        with open(cls.input, "w") as f:
            f.write(HEADER + events(1, 30000) + FOOTER)
        cls.size = os.path.getsize(cls.input)
        cls.expected = without_history(subprocess.run(
            [ZAVELT, "big.f2k"], cwd=cls.dir.name, capture_output=True, check=True
        ).stdout)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def slow_copy(self, *options):
        run = Run([ZAVELT, *options, "big.f2k"], cwd=self.dir.name)
        run.pump(1.6)  # the output pipe fills and zavelt waits
        start = time.monotonic()
        out = without_history(run.finish())
        return run, out, time.monotonic() - start

    def test_line_with_bytes_percent_events_and_time_left(self):
        run, out, _ = self.slow_copy()
        self.assertEqual(run.proc.returncode, 0)
        lines = drawn_lines(run.tty)
        self.assertTrue(lines, run.tty)
        total_kb = "%.1f kB" % (self.size / 1024.0)
        pattern = re.compile(
            rb"^.*big\.f2k: ([0-9.]+) kB of " + re.escape(total_kb.encode())
            + rb" \(([0-9]+)%\), ([0-9]+) events, [0-9.]+ MB/s, [0-9]+:[0-9]{2} left\x1b\[K$"
        )
        for line in lines:
            m = pattern.match(line)
            self.assertIsNotNone(m, line)
            done_kb, percent, n = float(m.group(1)), int(m.group(2)), int(m.group(3))
            self.assertLessEqual(done_kb, self.size / 1024.0 + 0.05)
            self.assertAlmostEqual(percent, 100.0 * done_kb * 1024 / self.size, delta=1.0)
            self.assertLessEqual(n, 30000)
        # erased at the end: the last thing on the terminal is the erasure
        self.assertTrue(run.tty.endswith(b"\r\x1b[K"), run.tty[-40:])

    def test_output_is_unchanged(self):
        _, out, _ = self.slow_copy()
        self.assertEqual(out, self.expected)

    def test_at_most_five_redraws_a_second(self):
        # The terminal output is collected late, so the bound is on the
        # number of lines over the whole run, not on the gaps between them.
        run, _, _ = self.slow_copy()
        lines = drawn_lines(run.tty)
        self.assertTrue(lines)
        self.assertLessEqual(len(lines), 5 * (run.ended - run.started) + 1)

    def test_quiet_draws_nothing(self):
        run, out, _ = self.slow_copy("--quiet")
        self.assertEqual(run.tty, b"")
        self.assertEqual(out, self.expected)

    def test_short_run_draws_nothing(self):
        run = Run([ZAVELT, "-z", self.input])
        run.finish()
        self.assertEqual(run.proc.returncode, 0)
        self.assertEqual(run.tty, b"")


class VexoInfoProgress(unittest.TestCase):
    def slow_info(self, *options):
        r, w = os.pipe()
        run = Run([VEXO_INFO, *options], stdin=r)
        os.close(r)
        os.write(w, (HEADER + events(1, 100)).encode())
        run.pump(1.4)
        os.write(w, events(101, 100).encode())
        run.pump(0.5)
        os.write(w, (events(201, 100) + FOOTER).encode())
        os.close(w)
        return run, run.finish()

    def test_events_shown_for_a_pipe_then_erased(self):
        run, out = self.slow_info("--json")
        self.assertEqual(run.proc.returncode, 0)
        lines = drawn_lines(run.tty)
        self.assertTrue(lines, run.tty)
        for line in lines:
            self.assertRegex(line, rb"^stdin: [0-9]+ events\x1b\[K$")
        self.assertTrue(run.tty.endswith(b"\r\x1b[K"))
        self.assertIn(b'"events":300', out)

    def test_quiet_draws_nothing(self):
        run, out = self.slow_info("--quiet")
        self.assertEqual(run.tty, b"")
        self.assertIn(b"events:        300", out)


if __name__ == "__main__":
    ZAVELT, VEXO_INFO = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)

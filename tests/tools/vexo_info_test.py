"""Command-line tests of vexo-info: every summary is checked against an
independent reading of the F2000 text, every --json output is parsed with
Python's json module.

    python3 vexo_info_test.py VEXO_INFO ZAVELT DATADIR EXAMPLE
"""
import datetime
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

VEXO_INFO = ZAVELT = DATA = EXAMPLE = None

# Fixtures read to their end without error, by the F2000 oracle below.
CLEAN_F2000 = [
    "tools/run.f2k",
    "tools/run2.f2k",
    "tools/geo.f2k",
    "tools/midnight.f2k",
    "tools/moved.f2k",
    "f2000/full-1x1.f2k",
    "f2000/full-1x2.f2k",
    "io/v12-two-events.f2k",
]


def oracle(path):
    """What an F2000 file holds, read line by line without the library."""
    events = []
    trig_defs, fit_defs, detector = set(), [], None
    with open(path, encoding="latin-1") as f:
        lines = f.readlines()
    for line in lines:
        w = line.split()
        if not w:
            continue
        if w[0] == "ARRAY":
            detector = w[1]
        elif w[0] == "TRIG_DEF":
            trig_defs.add(w[2])
        elif w[0] == "FIT_DEF":
            fit_defs.append(w[2])
        elif w[0] == "EM":
            year, day = int(w[3]), int(w[4])
            if year < 100:
                year += 1900
            whole, _, frac = w[5].partition(".")
            t = datetime.datetime(year, 1, 1) + datetime.timedelta(
                days=day - 1, seconds=int(whole)
            )
            nsecs = int((frac + "000000000")[:9]) if frac else 0
            events.append(dict(enr=int(w[1]), run=int(w[2]), time=(t, nsecs),
                               hits=0, trig={}, fits=0, gen={}))
        elif w[0] == "HT":
            events[-1]["hits"] += 1
        elif w[0] == "TRIG" and w[1] in trig_defs:
            events[-1]["trig"][w[1]] = events[-1]["trig"].get(w[1], 0) + 1
        elif w[0] == "FIT":
            events[-1]["fits"] += 1
        elif w[0] == "TR":
            events[-1]["gen"][w[3]] = events[-1]["gen"].get(w[3], 0) + 1
    return detector, fit_defs, events


def iso_to_time(text):
    """"YYYY-MM-DDTHH:MM:SS[.fffffffff]Z" as (datetime, nanoseconds)."""
    assert text.endswith("Z"), text
    main, _, frac = text[:-1].partition(".")
    t = datetime.datetime.strptime(main, "%Y-%m-%dT%H:%M:%S")
    return t, int(frac) if frac else 0


def summed(dicts):
    total = {}
    for d in dicts:
        for k, v in d.items():
            total[k] = total.get(k, 0) + v
    return total


def run(args, **kw):
    return subprocess.run([VEXO_INFO, *args], capture_output=True, **kw)


def json_objects(out):
    """Every line of the output is one JSON object."""
    text = out.decode("utf-8")
    return [json.loads(line) for line in text.splitlines()]


class Summaries(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def check_against_oracle(self, s, path, with_times=True):
        detector, fit_defs, events = oracle(path)
        self.assertEqual(s["detector"]["name"], detector)
        self.assertEqual(s["events"], len(events))
        hits = [e["hits"] for e in events]
        self.assertEqual(s["hits"]["total"], sum(hits))
        self.assertEqual(s["hits"]["min"], min(hits))
        self.assertEqual(s["hits"]["max"], max(hits))
        self.assertAlmostEqual(s["hits"]["mean"], sum(hits) / len(hits), places=5)
        self.assertEqual(s["runs"], list(dict.fromkeys(e["run"] for e in events)))
        self.assertEqual(s["first_event"]["number"], events[0]["enr"])
        self.assertEqual(s["last_event"]["number"], events[-1]["enr"])
        if with_times:
            self.assertEqual(iso_to_time(s["first_event"]["time"]), events[0]["time"])
            self.assertEqual(iso_to_time(s["last_event"]["time"]), events[-1]["time"])
        self.assertEqual(s["triggers"], summed(e["trig"] for e in events))
        self.assertEqual(sum(s["fits"].values()), sum(e["fits"] for e in events))
        self.assertTrue(set(s["fits"]) <= set(fit_defs), s["fits"])
        self.assertEqual(s["generated"], summed(e["gen"] for e in events))
        self.assertIsNone(s["error"])

    def test_f2000_fixtures_as_json(self):
        for name in CLEAN_F2000 + [EXAMPLE]:
            path = name if os.path.isabs(name) else os.path.join(DATA, name)
            with self.subTest(file=name):
                r = run(["--json", path])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                (s,) = json_objects(r.stdout)
                self.assertEqual(s["file"], path)
                self.assertEqual(s["format"], "ovanta-f2000")
                self.assertEqual(s["compression"], "none")
                self.check_against_oracle(s, path)

    def test_text_agrees_with_json(self):
        path = EXAMPLE
        (s,) = json_objects(run(["--json", path]).stdout)
        text = run([path]).stdout.decode()
        fields = dict(
            (k.strip(), v.strip()) for k, _, v in
            (line.partition(":") for line in text.splitlines()) if k
        )
        self.assertEqual(fields["events"], str(s["events"]))
        self.assertEqual(
            fields["hits/event"],
            "min %d, mean %.2f, max %d, total %d" % (
                s["hits"]["min"], s["hits"]["mean"], s["hits"]["max"], s["hits"]["total"]),
        )
        self.assertEqual(fields["first event"],
                         "%d at %s" % (s["first_event"]["number"], s["first_event"]["time"]))
        self.assertEqual(fields["runs"], ", ".join(map(str, s["runs"])))
        self.assertIn(s["detector"]["name"], fields["detector"])

    def converted(self, letter, suffix):
        src = os.path.join(DATA, "tools/run.f2k")
        out = os.path.join(self.dir, "run" + suffix)
        subprocess.run([ZAVELT, "-A" + letter, "-o", out, src], check=True, cwd=self.dir)
        return out

    def test_every_format(self):
        src = os.path.join(DATA, "tools/run.f2k")
        (ref,) = json_objects(run(["--json", src]).stdout)
        cases = [("h", ".hlv", [], "halvek-brisel"),
                 ("m", ".mvl", ["-a", "m"], "morvel-binary"),
                 ("q", ".qel", [], "qel-solvar")]
        for letter, suffix, options, format_name in cases:
            with self.subTest(format=format_name):
                path = self.converted(letter, suffix)
                r = run(["--json", *options, path], cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                (s,) = json_objects(r.stdout)
                self.assertEqual(s["format"], format_name)
                for key in ("events", "hits", "channels", "strings"):
                    self.assertEqual(s[key], ref[key], key)
                self.assertEqual(s["first_event"]["number"], ref["first_event"]["number"])
                self.assertEqual(s["last_event"]["number"], ref["last_event"]["number"])
                self.assertEqual(sum(s["fits"].values()), sum(ref["fits"].values()))

    def test_compressed_and_standard_input_give_the_same_summary(self):
        src = os.path.join(DATA, "tools/run.f2k")
        (ref,) = json_objects(run(["--json", src]).stdout)
        gz = os.path.join(self.dir, "run.f2k.gz")
        with open(src, "rb") as f, gzip.open(gz, "wb") as g:
            g.write(f.read())
        with open(src, "rb") as f:
            stdin = run(["--json"], stdin=f)
        with open(src, "rb") as f:
            dash = run(["--json", "-"], stdin=f)
        for r, name, compression in ((run(["--json", gz]), gz, "gzip"),
                                     (stdin, "stdin", "none"), (dash, "stdin", "none")):
            with self.subTest(file=name):
                self.assertEqual(r.returncode, 0, r.stderr)
                (s,) = json_objects(r.stdout)
                self.assertEqual(s["file"], name)
                self.assertEqual(s["compression"], compression)
                del s["file"], s["compression"]
                expected = dict(ref)
                del expected["file"], expected["compression"]
                self.assertEqual(s, expected)

    def test_event_limit(self):
        path = os.path.join(DATA, "tools/run.f2k")
        for n, events in ((0, 0), (2, 2), (100, 6)):
            with self.subTest(n=n):
                r = run(["--json", "-n", str(n), path])
                self.assertEqual(r.returncode, 0)
                (s,) = json_objects(r.stdout)
                self.assertEqual(s["events"], events)
                if events:
                    _, _, ev = oracle(path)
                    self.assertEqual(s["last_event"]["number"], ev[events - 1]["enr"])
                else:
                    self.assertIsNone(s["first_event"])
                    self.assertIsNone(s["hits"]["mean"])

    def test_damaged_files_still_summarised(self):
        cases = [  # file, events read before the damage, line shown, code
            ("tools/bad.f2k", 1, 18, -10),
            ("tools/badhead.f2k", 0, 12, -13),
        ]
        for name, events, line, code in cases:
            path = os.path.join(DATA, name)
            for mode in (["--json"], []):
                with self.subTest(file=name, mode=mode):
                    r = run([*mode, path])
                    self.assertEqual(r.returncode, 1)
                    if mode:
                        (s,) = json_objects(r.stdout)
                        self.assertEqual(s["events"], events)
                        self.assertEqual(s["error"]["line"], line)
                        self.assertEqual(s["error"]["code"], code)
                    else:
                        self.assertIn("events:        %d\n" % events, r.stdout.decode())
                        self.assertIn("error:         line %d: " % line, r.stdout.decode())

    def test_unopenable_inputs_name_the_cause_and_the_others_are_read(self):
        notes = os.path.join(self.dir, "notes.txt")
        with open(notes, "w") as f:
            f.write("some notes\n")
        good = os.path.join(DATA, "tools/run.f2k")
        r = run(["--json", "nosuch.f2k", notes, self.dir, good], cwd=self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode().splitlines(), [
            "vexo-info: nosuch.f2k: Could not open for reading: No such file or directory",
            "vexo-info: %s: Could not open for reading: not an event file of a known format"
            % notes,
            "vexo-info: %s: Could not open for reading: Is a directory" % self.dir,
        ])
        (s,) = json_objects(r.stdout)
        self.assertEqual(s["file"], good)

    def test_names_with_quotes_and_control_characters(self):
        with open(os.path.join(DATA, "tools/run.f2k"), "rb") as f:
            src = f.read()
        weird_trigger = b'ma"jo\\r\x01\x7f\xff\xc3\xa9'
        src = src.replace(b"HI  vi run.f2k", b'HI  "quoted" \\ back\ttab \x1b[31m \xe2\x82')
        src = src.replace(b"majority", weird_trigger)
        name = os.path.join(self.dir, 'we"ird\\ na\tme\n\x02.f2k')
        with open(name, "wb") as f:
            f.write(src)
        r = run(["--json", name, name])
        self.assertEqual(r.returncode, 0, r.stderr)
        objects = json_objects(r.stdout)
        self.assertEqual(len(objects), 2)
        s = objects[0]
        self.assertEqual(s["file"], name)
        self.assertEqual(s["events"], 6)
        (trigger,) = s["triggers"]
        # valid UTF-8 is kept, a stray byte becomes U+FFFD
        self.assertEqual(trigger, 'ma"jo\\r\x01\x7f\ufffd\u00e9')
        self.assertEqual(s["history"], ['"quoted" \\ back\ttab \x1b[31m \ufffd\ufffd'])
        # the text form keeps one item per line
        text = run([name]).stdout
        self.assertIn(b"\\x1b[31m", text)
        self.assertEqual(text.count(b"\nfile:"), 0)
        self.assertTrue(text.startswith(b"file:"))

    def test_command_line_errors(self):
        for args in (["-x"], ["--json", "-n"], ["-n", "-3"], ["-n", "2x"], ["-a", "z"],
                     ["--bogus"]):
            with self.subTest(args=args):
                r = run(args, stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertIn(b"Usage: vexo-info", r.stderr)

    def test_help_and_version(self):
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith(b"Usage: vexo-info"))
        r = run(["--version"])
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(), r"^vexo-info \(vexo\) [0-9.]+\n$")


if __name__ == "__main__":
    VEXO_INFO, ZAVELT, DATA, EXAMPLE = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=1)

#!/usr/bin/env python3
"""check --json and info --json, read by Python's own JSON parser: one object a line for each
score, with the fields editors and scripts rely on, for file names that need escaping too."""
import json
import os
import subprocess
import sys
import tempfile

PLAYER = sys.argv[1]
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def run(arguments, stdin=None):
    result = subprocess.run([PLAYER] + arguments, capture_output=True, stdin=stdin)
    return result.returncode, result.stdout, result.stderr


def objects(stdout, what):
    """Every line parsed on its own; the whole output is nothing else."""
    parsed = []
    for line in stdout.split(b"\n")[:-1]:
        try:
            parsed.append(json.loads(line.decode("utf-8")))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            failures.append(f"{what}: not a JSON line: {line!r}: {error}")
    expect(stdout.endswith(b"\n"), f"{what}: the output ends with a line end")
    return parsed


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "wb") as score:
        score.write(text)
    return path


with tempfile.TemporaryDirectory() as folder:
    folder = folder.encode()
    good = write(folder, b"good.trv", b"JFSF0000000F V0 YF Q 0 2 4 2 V3 H 0 -3 M\nV0 Q 1 V3 Q 2 V5 Q 3 M\n")
    warned = write(folder, b"warned.trv", b"Q 4 4 M =120 1 M\n")
    broken = write(folder, b"broken.trv", b"Q 1\n  V x\n")
    quiet = write(folder, b"quiet.trv", b"/ no music\n")
    odd = write(folder, b'odd "name" \\ \x01\t\xff\xc3\xa9.trv', b"Q 1 M\n")
    missing = os.path.join(folder, b"missing.trv")
    scores = [good, warned, broken, quiet, odd, missing]

    status, stdout, stderr = run(["check", "--json"] + scores)
    reports = objects(stdout, "check --json")
    expect(status == 1, f"check --json fails with a score that fails: {status}")
    expect(stderr == b"", f"check --json says everything in its objects: {stderr!r}")
    expect(len(reports) == len(scores), f"one object a score: {len(reports)}")
    fields = ["file", "title", "ok", "length_ms", "frames", "summary", "diagnostics"]
    for report in reports:
        expect(list(report) == fields, f"the fields in their order: {list(report)}")
    if len(reports) == len(scores):
        first, second, third, fourth, fifth, sixth = reports
        expect(first["file"] == good.decode() and first["title"] == "good.trv", "file and title")
        expect(first["ok"] is True and first["diagnostics"] == [], "a clean score")
        expect(first["frames"] * 1000 // 44100 == first["length_ms"], "length from the frames")
        summary = first["summary"]
        expect(summary["voices"] == 3 and summary["bars"] == 2 and summary["patterns"] == 1,
               f"the summary counts: {summary}")
        expect(summary["instruments"] == "F", f"the Instruments defined: {summary}")
        expect(summary["tempo_slowest"] == summary["tempo_fastest"] > 0, "one tempo")

        codes = [(d["code"], d["severity"], d["line"], d["column"]) for d in second["diagnostics"]]
        expect(second["ok"] is True, "warnings do not fail a score")
        expect(codes == [(108, "warning", 1, 9), (102, "warning", 1, 12)],
               f"the warnings in the order of the text: {codes}")
        expect("'=120' is read as '=12'" in second["diagnostics"][1]["message"], "the words")

        expect(third["ok"] is False and third["length_ms"] is None and third["frames"] is None
               and third["summary"] is None, "no length or summary for a score that fails")
        error = third["diagnostics"]
        expect(len(error) == 1 and error[0]["severity"] == "error" and error[0]["code"] == 5
               and (error[0]["line"], error[0]["column"]) == (2, 4),
               f"the error where check places it: {error}")

        expect([(d["code"], d["line"]) for d in fourth["diagnostics"]] == [(20, 0)],
               f"a score without music: {fourth['diagnostics']}")

        expect(fifth["ok"] is True, "a score with an odd name")
        expect(fifth["file"] == odd.decode("utf-8", "replace"),
               f"quotes, backslashes and control characters escaped, a byte that is not UTF-8 "
               f"replaced: {fifth['file']!r}")

        expect([(d["code"], d["line"], d["message"]) for d in sixth["diagnostics"]] ==
               [(1, 0, "No such file or directory")], f"a missing file: {sixth['diagnostics']}")

    status, stdout, _ = run(["check", "--json", "-w", warned])
    quiet_reports = objects(stdout, "check --json -w")
    expect(status == 0 and quiet_reports and quiet_reports[0]["diagnostics"] == [],
           "-w leaves out the warnings")
    status, stdout, _ = run(["check", "--json", "-Werror", "--notes", warned])
    noted = objects(stdout, "check --json -Werror --notes")
    expect(status == 1, "-Werror fails a score with warnings")
    if noted:
        severities = [d["severity"] for d in noted[0]["diagnostics"]]
        expect(severities == ["note", "warning", "warning"], f"--notes: {severities}")
        expect(noted[0]["diagnostics"][0]["code"] == 121, "the code of the tie note")

    with open(broken, "rb") as stdin:
        status, stdout, _ = run(["info", "--json", good, "-"], stdin=stdin)
    infos = objects(stdout, "info --json")
    expect(status == 1 and len(infos) == 2, f"info --json: {status}, {len(infos)}")
    if len(infos) == 2 and reports:
        expect(infos[0] == reports[0], "info --json gives check's object for a clean score")
        expect(infos[1]["file"] == "-" and infos[1]["title"] == "-", "standard input")
        expect(infos[1]["diagnostics"][0]["code"] == 5, "the error of standard input")
    status, stdout, _ = run(["info", "--json", warned])
    infos = objects(stdout, "info --json of warnings")
    expect(status == 0 and infos and infos[0]["diagnostics"] == [], "info gives no warnings")
    status, stdout, _ = run(["info", warned])
    expect(stdout.split(b"\t")[0] == str(infos[0]["length_ms"] if infos else "").encode(),
           "info --json has the length that info prints")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)

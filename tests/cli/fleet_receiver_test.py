#!/usr/bin/env python3
"""A fleet's incremental export against the real receiver: 1,000 targets
with full logs, their settled rows exported by one korvel --batch ("s
SECONDS e openmetrics -" a line) and pushed with curl to a VictoriaMetrics
single node, then read back with /api/v1/export: every settled row there
with its four values, nothing else; the same rows pushed again and windows
that overlap add no duplicate; the next cycle sends only the new rows, and
the receiver then holds every row korvel settled in either cycle.
  fleet_receiver_test.py KORVEL_BINARY
Exit 77 (skipped) without victoria-metrics or curl, except in CI
(CI=true), where that fails."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import receiver  # noqa: E402
from script_test import fail, finish, missing  # noqa: E402

TARGETS = 1000
PER_DIRECTORY = 100
T = 1000000200  # the logs' newest sample, on the five-minute grid
STEP = 300
SETTLED = 599  # the first tier's grid rows below row 0
TIERS = ((300, 599), (1800, 600), (7200, 600), (86400, 732))
SERIES = (("korvel_rate", "in", 1), ("korvel_rate", "out", 2),
          ("korvel_peak_rate", "in", 3), ("korvel_peak_rate", "out", 4))

def directory(work, i):
    return os.path.join(work, f"d{i // PER_DIRECTORY}")


def full_log(i):
    """A full log in the tool's layout, newest at T, with values that
    differ from target to target, row to row and field to field."""
    lines = [f"{T} {1000000 + i} {2000000 + i}"]
    t = T
    k = 0
    lines.append(f"{t} 1 1 1 1")
    t -= STEP
    for step, count in TIERS:
        for _ in range(count):
            v = 1000 + (i * 7919 + k * 104729) % 1000003
            lines.append(f"{t} {v} {v * 3 + 1} {v * 5 + 2} {v * 7 + 3}")
            t -= step
            k += 1
    return "\n".join(lines) + "\n"


def batch(korvel, work, name, lines):
    """Runs the lines through one korvel --batch; returns its standard
    output without the replies, which must all be OK."""
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    done = subprocess.run([korvel, "--batch", path], capture_output=True, text=True)
    if done.returncode != 0 or done.stderr:
        fail(f"{name}: status {done.returncode}, messages {done.stderr[:500]!r}")
    body, replies = [], []
    for line in done.stdout.splitlines(keepends=True):
        is_reply = line in ("OK\n", "SKIP\n") or line.startswith("ERROR ")
        (replies if is_reply else body).append(line)
    if replies != ["OK\n"] * len(lines):
        fail(f"{name}: replies {sorted(set(replies))}, {len(replies)} of {len(lines)}")
    return "".join(body)


def update_all(korvel, work, time, cycle):
    lines = [f"{directory(work, i)} t{i} {time} u {1000000 + i + cycle * 90000} "
             f"{2000000 + i + cycle * 30000} 125000000" for i in range(TARGETS)]
    batch(korvel, work, f"update-{time}", lines)


def export_settled(korvel, work, after):
    """The settled rows of every target newer than `after`, as the body of
    one push; returns the body's path and its sample lines."""
    lines = [f"{directory(work, i)} t{i} s {after} e openmetrics -" for i in range(TARGETS)]
    body = batch(korvel, work, f"export-{after}", lines)
    path = os.path.join(work, f"body-{after}")
    with open(path, "w") as f:
        f.write(body)
    return path, sum(1 for line in body.splitlines() if line and not line.startswith("#"))


def settled_rows(work, i, newest_settled):
    """Target i's settled rows as its log file holds them, by the layout an
    update writes: the grid rows from `newest_settled` down, 300 s apart,
    599 of them. {time: (in, out, in_peak, out_peak)}"""
    rows = {}
    with open(os.path.join(directory(work, i), f"t{i}.log")) as f:
        next(f)
        for _ in range(SETTLED + 3):  # row 0, an off-grid row, the first tier
            fields = [int(x) for x in next(f).split()]
            rows.setdefault(fields[0], tuple(fields[1:]))
    wanted = {}
    for k in range(SETTLED):
        t = newest_settled - k * STEP
        if t not in rows:
            fail(f"t{i}: no row at {t}")
        else:
            wanted[t] = rows[t]
    return wanted


def expected_series(settled):
    """The samples the receiver should hold, from the settled rows of every
    target, in the form receiver.export() gives."""
    series = {}
    for i, rows in settled.items():
        for name, direction, field in SERIES:
            key = (name, ("direction", direction), ("target", f"t{i}"))
            series[key] = sorted((t * 1000, float(v[field - 1])) for t, v in rows.items())
    return series


def compare(what, got, expected):
    mismatches = 0
    for key, samples in expected.items():
        held = got.get(key, [])
        mismatches += len(set(samples) ^ set(held))
    extra = [key for key in got if key not in expected]
    if mismatches or extra:
        fail(f"{what}: {mismatches} samples differ, {len(extra)} series korvel has not")
    dup = receiver.duplicates(got)
    if dup:
        fail(f"{what}: {dup} duplicate samples")
    print(f"{what}: {receiver.sample_count(got)} samples, {mismatches} mismatches, "
          f"{dup} duplicates")


def main():
    korvel = os.path.abspath(sys.argv[1])
    if receiver.missing_tools():
        return missing(receiver.missing_tools())

    work = tempfile.mkdtemp()
    vm = receiver.Receiver(work)
    try:
        for i in range(TARGETS):
            if i % PER_DIRECTORY == 0:
                os.mkdir(directory(work, i))
            text = full_log(i)
            for suffix in ("log", "old"):  # the backup spares the first update its warning
                with open(os.path.join(directory(work, i), f"t{i}.{suffix}"), "w") as f:
                    f.write(text)
        vm.start()

        # Cycle 1: an update at T + 300 settles the row at T; every settled row sent.
        update_all(korvel, work, T + STEP, 1)
        first = {i: settled_rows(work, i, T) for i in range(TARGETS)}
        body, samples = export_settled(korvel, work, 0)
        if samples != TARGETS * SETTLED * 4:
            fail(f"the first push holds {samples} samples, not {TARGETS * SETTLED * 4}")
        if not vm.push(body):
            fail("the receiver refused the first push")
        compare("first push", vm.export(), expected_series(first))

        # The same rows again, and windows of three hours and one hour that overlap it.
        vm.push(body)
        for hours in (3, 1):
            overlap, _ = export_settled(korvel, work, T - hours * 3600)
            if not vm.push(overlap):
                fail(f"the receiver refused the {hours} h window")
        compare("pushed again, and overlapping windows", vm.export(), expected_series(first))

        # Cycle 2: an update at T + 600 settles T + 300, the one row newer
        # than what the receiver has; the oldest settled row leaves the
        # first tier, but the receiver keeps it.
        update_all(korvel, work, T + 2 * STEP, 2)
        second = {i: settled_rows(work, i, T + STEP) for i in range(TARGETS)}
        for i in range(TARGETS):
            for t in first[i].keys() & second[i].keys():
                if first[i][t] != second[i][t]:
                    fail(f"t{i}: the settled row at {t} changed: {first[i][t]} {second[i][t]}")
        body, samples = export_settled(korvel, work, T)
        if samples != TARGETS * 4:
            fail(f"the second cycle sends {samples} samples, not {TARGETS * 4}")
        with open(body) as f:
            times = {line.split()[-1] for line in f if line and not line.startswith("#")}
        if times != {str(T + STEP)}:
            fail(f"the second cycle sends the times {sorted(times)[:5]}, not {T + STEP} alone")
        if not vm.push(body):
            fail("the receiver refused the second push")
        union = {i: {**first[i], **second[i]} for i in range(TARGETS)}
        compare("second cycle", vm.export(), expected_series(union))
    except RuntimeError as error:
        fail(str(error))
    finally:
        vm.stop()
        shutil.rmtree(work, ignore_errors=True)
    return finish("the receiver holds every settled row once, and nothing else")


if __name__ == "__main__":
    sys.exit(main())

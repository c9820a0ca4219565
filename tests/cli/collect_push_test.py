#!/usr/bin/env python3
"""korvel-collect's push against the real receiver: forty runs five minutes
apart with KORVEL_PUSH_URL pointing at a VictoriaMetrics single node the test
starts. The receiver is stopped for fifteen runs (an hour and a quarter,
longer than the push's overlap), which still record their samples and say
on stderr and the page that the push failed; once it is back, the next push
brings what it missed, and in the end it holds every row korvel settled in
any run, each once, and nothing else.
  collect_push_test.py SCRIPT KORVEL_BUILD_DIR
Exit 77 (skipped) without victoria-metrics or curl, except in CI
(CI=true), where that fails."""

import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import receiver  # noqa: E402
from collector_run import collect, interface  # noqa: E402
from script_test import fail, finish, missing  # noqa: E402

T0 = 1766498400  # 2025-12-23 14:00:00 UTC, a multiple of 300
RUNS = 40
DOWN = range(10, 25)  # the runs while the receiver is stopped: longer than the overlap
INTERFACES = {"eth0": 1000, "wlan0": None}  # link speeds in Mbit/s
FAILED_PUSH = "korvel-collect: push to KORVEL_PUSH_URL failed: "
FAILED_ON_PAGE = '<p class="failed">The push to the receiver failed in this run: '

def settled_rows(korvel, out, name):
    """{time: (in, out, in_peak, out_peak)} of the rows korvel has settled
    now, by its own export, without those from before the history began."""
    done = subprocess.run([korvel, out, name, "s", "0", "e", "csv", "-"], capture_output=True,
                          text=True)
    if done.returncode != 0:
        fail(f"the export of {name}: {done.stderr}")
    rows = {}
    for row in csv.DictReader(io.StringIO(done.stdout)):
        if row["sampled"] == "1":
            rows[int(row["time"])] = tuple(float(row[k])
                                           for k in ("in", "out", "in_peak", "out_peak"))
    return rows


def main():
    script, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    korvel = os.path.join(build, "korvel")
    if receiver.missing_tools():
        return missing(receiver.missing_tools())

    work = tempfile.mkdtemp()
    vm = receiver.Receiver(work)
    try:
        sysfs, out = os.path.join(work, "sys"), os.path.join(work, "out")
        vm.start()
        url = vm.import_url()
        settled = {name: {} for name in INTERFACES}  # every row settled in any run
        state = None
        for run in range(RUNS):
            if run == DOWN.start:
                vm.stop()
            if run == DOWN.stop:
                vm.start(vm.port)
            when = T0 + 300 * run
            for k, (name, speed) in enumerate(INTERFACES.items()):
                # Rates that change from run to run and between the interfaces.
                interface(sysfs, name, run * 3000000 + run * run * 1000 * (k + 1),
                          run * 700000 + (run % 4) * 90000, speed)
            done = collect(script, build, sysfs, out, when, push_url=url)
            with open(os.path.join(out, "index.html")) as f:
                page = f.read()
            for name in INTERFACES:
                with open(os.path.join(out, name + ".log")) as f:
                    if f.readline().split()[0] != str(when):
                        fail(f"run {run}: {name} was not recorded")
                for t, row in settled_rows(korvel, out, name).items():
                    if settled[name].setdefault(t, row) != row:
                        fail(f"run {run}: the settled row of {name} at {t} changed")
            pushed = None  # until the first push that held a row
            if os.path.exists(os.path.join(out, "pushed-until")):
                with open(os.path.join(out, "pushed-until")) as f:
                    pushed = f.read()
            if run in DOWN:
                if done.returncode != 1 or FAILED_PUSH not in done.stderr:
                    fail(f"run {run}, receiver stopped: status {done.returncode}, {done.stderr}")
                if FAILED_ON_PAGE not in page:
                    fail(f"run {run}: the page does not say the push failed")
                if pushed != state:
                    fail(f"run {run}: a failed push changed pushed-until to {pushed}")
            else:
                if done.returncode != 0 or done.stderr.count("korvel-collect:"):
                    fail(f"run {run}: status {done.returncode}, {done.stderr}")
                if FAILED_ON_PAGE in page:
                    fail(f"run {run}: the page says the push failed")
                state = pushed
        expected = {}
        for name, rows in settled.items():
            newest = max(rows)
            if f"{name} {newest}\n" not in state:
                fail(f"pushed-until holds {state!r}, not {name} at {newest}")
            for series, direction, field in (("korvel_rate", "in", 0), ("korvel_rate", "out", 1),
                                             ("korvel_peak_rate", "in", 2),
                                             ("korvel_peak_rate", "out", 3)):
                key = (series, ("direction", direction), ("target", name))
                expected[key] = sorted((t * 1000, row[field]) for t, row in rows.items())
        got = vm.export()
        lost = sum(len(set(samples) - set(got.get(key, []))) for key, samples in expected.items())
        extra = sum(len(set(samples) - set(expected.get(key, []))) for key, samples in got.items())
        dup = receiver.duplicates(got)
        print(f"{receiver.sample_count(got)} samples of {len(settled['eth0'])} rows of each "
              f"interface; {lost} lost, {extra} korvel does not hold, {dup} duplicates")
        if lost or extra or dup:
            fail("the receiver does not hold exactly the rows korvel settled")
    except (RuntimeError, OSError) as error:
        fail(str(error))
    finally:
        vm.stop()
        shutil.rmtree(work, ignore_errors=True)
    return finish("every settled row reached the receiver once, those of the failed pushes too")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""bench/run --fleet: a fleet of full logs through twelve five-minute cycles
as a site runs them past one machine. Each cycle is one korvel --batch of
updates, one of incremental exports ("s SECONDS e openmetrics -", SECONDS an
hour before the newest row already pushed) and one push of their output
with curl to a VictoriaMetrics single node (tests/support/receiver.py),
which deduplicates the overlap. Prints, per target and cycle, the update,
the export and the push, the bytes sent with and without the overlap, and
after the last cycle the receiver's count of samples beside korvel's
settled rows since the first push.
  fleet_push.py KORVEL LOG WORK [TARGETS [CYCLES]]
LOG is a full log whose newest sample is at T (make_log), WORK a scratch
directory on the disk the fleet would have."""

import json
import os
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import receiver  # noqa: E402

T = 1000000000  # the prepared log's newest sample (bench/run's T)
STEP = 300
OVERLAP = 3600
PER_DIRECTORY = 100
IN, OUT, MAX = 1234567890123, 987654321098, 12500000
BYTES_GOAL = 2048  # a cycle's rows of one target, without the overlap


def run_batch(korvel, work, name, lines):
    """One korvel --batch of `lines`; returns its wall seconds and its
    output without the replies, which must all be OK."""
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    start = time.monotonic()
    done = subprocess.run([korvel, "--batch", path], capture_output=True)
    seconds = time.monotonic() - start
    body = []
    replies = 0
    for line in done.stdout.splitlines(keepends=True):
        if line == b"OK\n":
            replies += 1
        else:
            body.append(line)
    if done.returncode != 0 or replies != len(lines):
        sys.exit(f"fleet_push: {name}: status {done.returncode}, {replies} OK of {len(lines)}: "
                 f"{done.stderr[:500]!r}")
    return seconds, b"".join(body)


def samples_in(body):
    return sum(1 for line in body.splitlines() if line and not line.startswith(b"#"))


def count_held(vm, at):
    """The samples of korvel's series the receiver holds, counted by it."""
    vm.flush()
    query = urllib.parse.urlencode({"query": 'sum(count_over_time({__name__=~"korvel_.*"}[5y]))',
                                    "time": str(at)})
    with urllib.request.urlopen(vm.url("/api/v1/query?" + query), timeout=600) as r:
        result = json.load(r)["data"]["result"]
    return int(float(result[0]["value"][1])) if result else 0


def main():
    korvel, log, work = (os.path.abspath(a) for a in sys.argv[1:4])
    targets = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    cycles = int(sys.argv[5]) if len(sys.argv) > 5 else 12
    if receiver.missing_tools():
        sys.exit("fleet_push: not installed: " + " ".join(receiver.missing_tools()))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    names = []
    for i in range(targets):
        d = os.path.join(work, f"d{i // PER_DIRECTORY}")
        if i % PER_DIRECTORY == 0:
            os.mkdir(d)
        for suffix in ("log", "old"):
            shutil.copyfile(log, os.path.join(d, f"t{i}.{suffix}"))
        names.append((d, f"t{i}"))
    subprocess.run(["sync"], check=True)

    vm = receiver.Receiver(work).start()
    rows = {"update": 0.0, "export": 0.0, "push": 0.0, "bytes": 0, "bytes_new": 0, "new": 0}
    try:
        newest_pushed = None  # the newest settled row the receiver took
        first_since = None
        sent_times = set()
        for cycle in range(1, cycles + 1):
            now = T + STEP * cycle
            seconds, _ = run_batch(korvel, work, "update", [
                f"{d} {n} {now} u {IN + cycle * 3000000} {OUT + cycle * 7500000} {MAX}"
                for d, n in names])
            rows["update"] += seconds
            # The newest settled row now ends at the grid time below the
            # previous sample, which is off the grid of 300 s.
            settled = (now - STEP) // STEP * STEP
            since = (newest_pushed if newest_pushed is not None else settled) - OVERLAP
            if first_since is None:
                first_since = since
            seconds, body = run_batch(korvel, work, "export",
                                      [f"{d} {n} s {since} e openmetrics -" for d, n in names])
            rows["export"] += seconds
            rows["bytes"] += len(body)
            if newest_pushed is not None:
                _, new = run_batch(korvel, work, "export-new",
                                   [f"{d} {n} s {newest_pushed} e openmetrics -"
                                    for d, n in names])
                rows["bytes_new"] += len(new)
                rows["new"] += 1
            path = os.path.join(work, "body")
            with open(path, "wb") as f:
                f.write(body)
            start = time.monotonic()
            if not vm.push(path):
                sys.exit("fleet_push: the receiver refused a push")
            rows["push"] += time.monotonic() - start
            for line in body.splitlines():
                if line and not line.startswith(b"#"):
                    sent_times.add(int(line.rsplit(b" ", 1)[1]))
            newest_pushed = settled
        # korvel's settled rows newer than the first push's start, now: all
        # of them are still in the first tier.
        _, body = run_batch(korvel, work, "settled",
                            [f"{d} {n} s {first_since} e openmetrics -" for d, n in names])
        korvel_samples = samples_in(body)
        held = count_held(vm, T + STEP * (cycles + 1))
    finally:
        vm.stop()
        shutil.rmtree(work, ignore_errors=True)

    def per_target_ms(key):
        return rows[key] * 1000 / cycles / targets

    per_cycle = rows["bytes"] / cycles / targets
    per_cycle_new = rows["bytes_new"] / max(rows["new"], 1) / targets
    verdict_bytes = "met" if per_cycle_new <= BYTES_GOAL else "MISSED"
    verdict_count = "met" if held == korvel_samples else "MISSED"
    print(f"| fleet of {targets} full logs, {cycles} cycles | per target and cycle | target | |")
    print("|---|---|---|---|")
    print(f"| update (korvel --batch) | {per_target_ms('update'):.3f} ms | | |")
    print(f"| incremental export (korvel --batch, s SECONDS e openmetrics -) "
          f"| {per_target_ms('export'):.3f} ms | | |")
    print(f"| push (curl to the receiver) | {per_target_ms('push'):.3f} ms | | |")
    print(f"| bytes sent, with an hour's overlap | {per_cycle:.0f} B | | |")
    print(f"| bytes of the new rows alone | {per_cycle_new:.0f} B | <= {BYTES_GOAL} B "
          f"| {verdict_bytes} |")
    print(f"| receiver's samples after {cycles} cycles / korvel's settled rows since the "
          f"first push (4 series a row) | {held} / {korvel_samples} | equal | {verdict_count} |")
    print(f"({len(sent_times)} distinct row times sent)")


if __name__ == "__main__":
    main()

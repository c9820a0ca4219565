"""The receiver a fleet pushes korvel's exports to, for the tests and the
benchmark: a VictoriaMetrics single node started on 127.0.0.1 with a free
port and a storage path of its own, waited for until it answers, and
stopped by its process id. It deduplicates samples of one series and one
time (-dedup.minScrapeInterval), as a site's receiver must for a push with
an overlap; retention is long enough for the tests' old timestamps.
Pushes go through curl, as a site's do; reads through /api/v1/export."""

import json
import os
import shutil
import signal
import socket
import subprocess
import time
import urllib.parse
import urllib.request

BINARY = "victoria-metrics"  # Debian's victoria-metrics package, /usr/bin
START_SECONDS = 60
STOP_SECONDS = 30
# Old enough for timestamps from 2001 on, which the tests' logs use.
RETENTION = "100y"


def missing_tools():
    """The programs the receiver needs that are not on PATH."""
    return [name for name in (BINARY, "curl") if shutil.which(name) is None]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Receiver:
    def __init__(self, work, dedup=True):
        self.work = work
        self.dedup = dedup
        self.process = None
        self.port = None
        self.log = None

    def start(self, port=None):
        """Starts it and returns once /health answers: on `port`, or on a
        free one, chosen again when another process took it first."""
        for _ in range(5):
            self.port = port or free_port()
            words = [BINARY, f"-httpListenAddr=127.0.0.1:{self.port}",
                     "-storageDataPath=" + os.path.join(self.work, "vm-data"),
                     "-retentionPeriod=" + RETENTION, "-loggerLevel=ERROR",
                     "-search.disableCache"]
            if self.dedup:
                words.append("-dedup.minScrapeInterval=1s")
            self.log = open(os.path.join(self.work, "victoria-metrics.log"), "a")
            self.process = subprocess.Popen(words, stdin=subprocess.DEVNULL, stdout=self.log,
                                            stderr=subprocess.STDOUT)
            deadline = time.monotonic() + START_SECONDS
            while time.monotonic() < deadline and self.process.poll() is None:
                if self.answers():
                    return self
                time.sleep(0.05)
            self.stop()
        raise RuntimeError("victoria-metrics did not start: see "
                           + os.path.join(self.work, "victoria-metrics.log"))

    def answers(self):
        try:
            with urllib.request.urlopen(self.url("/health"), timeout=1) as r:
                return r.status == 200
        except OSError:
            return False

    def stop(self):
        """Stops it by its process id: TERM, then KILL when it lingers."""
        if self.process is None:
            return
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None
        self.log.close()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def import_url(self):
        return self.url("/api/v1/import/prometheus")

    def push(self, body_file):
        """Posts a file of the text format with curl; True when taken."""
        done = subprocess.run(["curl", "--silent", "--show-error", "--fail", "--data-binary",
                               "@" + body_file, self.import_url()], capture_output=True)
        return done.returncode == 0

    def flush(self):
        """Makes what was pushed visible to the reads below."""
        with urllib.request.urlopen(self.url("/internal/force_flush"), timeout=60):
            pass

    def export(self, match='{__name__=~"korvel_.*"}'):
        """Every series matching, as {(name, (label, value)...): [(ms, value)...]}
        with the samples in time order, duplicates kept."""
        self.flush()
        data = urllib.parse.urlencode({"match[]": match}).encode()
        series = {}
        with urllib.request.urlopen(self.url("/api/v1/export"), data=data, timeout=600) as r:
            for line in r:
                if not line.strip():
                    continue
                s = json.loads(line)
                metric = dict(s["metric"])
                name = metric.pop("__name__")
                key = (name,) + tuple(sorted(metric.items()))
                samples = series.setdefault(key, [])
                samples.extend(zip(s["timestamps"], s["values"]))
        for samples in series.values():
            samples.sort()
        return series


def sample_count(series):
    return sum(len(samples) for samples in series.values())


def duplicates(series):
    """Samples beyond the first at the same time in the same series."""
    return sum(len(samples) - len({t for t, _ in samples}) for samples in series.values())

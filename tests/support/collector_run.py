"""korvel-collect run as its timer runs it, for the Python tests: fake
interfaces in a sysfs tree of the test's own, the built korvel first on
PATH, never the machine's settings file."""

import os
import subprocess


def interface(sysfs, name, rx, tx, speed=None):
    """A fake interface: its two byte counters and, unless None, its speed."""
    os.makedirs(os.path.join(sysfs, name, "statistics"), exist_ok=True)
    for counter, value in (("rx_bytes", rx), ("tx_bytes", tx)):
        with open(os.path.join(sysfs, name, "statistics", counter), "w") as f:
            f.write(f"{value}\n")
    if speed is not None:
        with open(os.path.join(sysfs, name, "speed"), "w") as f:
            f.write(f"{speed}\n")


def collect(script, build, sysfs, out, when, push_url=None, images="png"):
    """One run of the collector at sample time `when`, into `out`, with its
    graphs as `images`; pushing to `push_url` when given. Returns the
    finished process."""
    env = dict(os.environ, PATH=build + ":" + os.environ["PATH"], TZ="UTC",
               KORVEL_DEFAULTS="/nonexistent/korvel-collect", KORVEL_SYSFS=sysfs,
               KORVEL_DIR=out, KORVEL_TIME=str(when), KORVEL_IMAGES=images)
    env.pop("KORVEL_INTERFACES", None)
    env.pop("KORVEL_PUSH_URL", None)
    if push_url is not None:
        env["KORVEL_PUSH_URL"] = push_url
    return subprocess.run([script], env=env, capture_output=True, text=True)

"""What the Python test scripts share: their failures, gathered as they come
so that one run names all of them, the exit status made from them, and the
rule for a tool that is not installed (skipped, but a failure under CI)."""

import os

SKIPPED = 77  # the exit status ctest counts as skipped (SKIP_RETURN_CODE)

failures = []


def fail(message):
    print("FAIL:", message)
    failures.append(message)


def missing(tools, why="scripts/deps.sh installs them"):
    """The exit status for tools that are not installed."""
    print("not installed:", " ".join(tools), f"({why})")
    return 1 if os.environ.get("CI") == "true" else SKIPPED


def finish(passed):
    """The exit status: 0 with `passed` said when nothing failed."""
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print(passed)
    return 0

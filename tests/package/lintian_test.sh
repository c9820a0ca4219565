#!/bin/sh
# Runs lintian on the Debian package cpack makes from this build and fails on
# any error or warning the package's own overrides do not cover: the checks a
# distribution or a site's repository applies before taking the package.
#   lintian_test.sh BUILD_DIR    exit 77 (skipped) without lintian or for a
#                                sanitizer build, which is never packaged
set -eu
build=$1

if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is not installed"
    exit 77
fi
if grep -qx 'KORVEL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "sanitizer build: its binary cannot be linked as a package's is"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Into a scratch directory, so the build directory's own package stays as is.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
set -- "$work"/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "cpack made no single package:" "$@"
    exit 1
fi

# Informational and pedantic tags are shown but do not fail the test.
status=0
lintian --info --pedantic --fail-on error,warning "$1" >"$work/lintian.out" 2>&1 || status=$?
cat "$work/lintian.out"
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' "$work/lintian.out"; then
    echo "lintian: errors or warnings above (status $status)"
    exit 1
fi
echo "lintian: no errors or warnings on $(basename "$1")"

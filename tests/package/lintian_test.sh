#!/bin/sh
# Runs lintian on the Debian package cpack makes from this build and fails on
# any error or warning the package's own overrides do not cover: the checks a
# distribution or a site's repository applies before taking the package.
#   lintian_test.sh BUILD_DIR    exit 77 (skipped) without lintian or for a
#                                sanitizer build, which is never packaged
set -eu
. "$(dirname "$0")/make_package.sh"
make_package "$1" lintian

# Informational and pedantic tags are shown but do not fail the test.
status=0
lintian --info --pedantic --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 || status=$?
cat "$work/lintian.out"
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' "$work/lintian.out"; then
    echo "lintian: errors or warnings above (status $status)"
    exit 1
fi
echo "lintian: no errors or warnings on $(basename "$deb")"

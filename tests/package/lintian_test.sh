#!/bin/sh
# Runs lintian on the Debian package cpack makes from this build and fails on
# any tag the package's own overrides do not cover, informational, pedantic
# and experimental ones included (an override lintian had no use for is one):
# the checks a distribution or a site's repository applies before taking the
# package.
#   lintian_test.sh BUILD_DIR    exit 77 (skipped) without lintian or for a
#                                sanitizer build, which is never packaged
set -eu
. "$(dirname "$0")/make_package.sh"
make_package "$1" lintian

status=0
lintian --display-info --pedantic --display-experimental --fail-on error,warning,info,pedantic "$deb" \
    >"$work/lintian.out" 2>&1 || status=$?
cat "$work/lintian.out"
if [ "$status" -ne 0 ] || grep -q '^[EWIPX]: ' "$work/lintian.out"; then
    echo "lintian: tags above (status $status)"
    exit 1
fi
echo "lintian: no tags on $(basename "$deb")"

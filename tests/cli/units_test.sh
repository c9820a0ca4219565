#!/bin/sh
# The systemd units as `cmake --install` puts them under a scratch prefix,
# judged by systemd-analyze verify: the script they start exists there, and
# their manual page is found. Any complaint fails, warnings included. Then
# systemd-analyze security rates the service's exposure offline: at most 2.0.
#   units_test.sh BUILD_DIR    exit 77 (skipped) without systemd-analyze, or
#                              one too old to rate a unit file offline,
#                              except in CI (CI=true), where that fails
set -eu
build=$1

if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || {
    cat "$prefix/install.log"
    exit 1
}
units=$prefix/lib/systemd/system
grep -qxF "ExecStart=$prefix/bin/korvel-collect" "$units/korvel-collect.service" || {
    echo "the service does not start the installed script:"
    grep ExecStart "$units/korvel-collect.service"
    exit 1
}

man=--man=yes
command -v man >/dev/null 2>&1 || man=--man=no  # the page lookup needs man-db
status=0
MANPATH=$prefix/share/man systemd-analyze verify "$man" \
    "$units/korvel-collect.service" "$units/korvel-collect.timer" >"$prefix/verify.out" 2>&1 || status=$?
cat "$prefix/verify.out"
if [ "$status" -ne 0 ] || [ -s "$prefix/verify.out" ]; then
    echo "systemd-analyze verify: status $status, or complaints above"
    exit 1
fi
echo "systemd-analyze verify: both units pass"

# The threshold is in tenths: 20 is an exposure of 2.0.
status=0
systemd-analyze security --offline=true --threshold=20 "$units/korvel-collect.service" \
    >"$prefix/security.out" 2>&1 || status=$?
rating=$(grep -o 'Overall exposure level for korvel-collect.service: .*' "$prefix/security.out")
if [ -z "$rating" ]; then
    cat "$prefix/security.out"
    echo "systemd-analyze $(systemd-analyze --version | head -n 1) cannot rate a unit file offline (systemd 250 or later can)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
echo "systemd-analyze security: $rating"
if [ "$status" -ne 0 ]; then
    cat "$prefix/security.out"
    echo "systemd-analyze security: status $status, an exposure above 2.0"
    exit 1
fi

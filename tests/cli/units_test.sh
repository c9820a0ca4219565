#!/bin/sh
# The systemd units as `cmake --install` puts them under a scratch prefix,
# judged by systemd-analyze verify: the script they start exists there, and
# their manual page is found. Any complaint fails, warnings included.
#   units_test.sh BUILD_DIR    exit 77 (skipped) without systemd-analyze,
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

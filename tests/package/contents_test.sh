#!/bin/sh
# What the Debian package made from this build holds for korvel-collect: the
# script, its manual page, the two units pointing at /usr/bin, the settings
# file as a conffile, and the postinst that makes the korvel account.
#   contents_test.sh BUILD_DIR    exit 77 (skipped) without dpkg-deb or for a
#                                 sanitizer build, which is never packaged
set -eu
. "$(dirname "$0")/make_package.sh"
make_package "$1" dpkg-deb
failures=0
fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}

dpkg-deb -c "$deb" >"$work/contents"
for entry in "-rwxr-xr-x root/root .* ./usr/bin/korvel-collect" \
    "-rw-r--r-- root/root .* ./usr/share/man/man1/korvel-collect.1.gz" \
    "-rw-r--r-- root/root .* ./usr/lib/systemd/system/korvel-collect.service" \
    "-rw-r--r-- root/root .* ./usr/lib/systemd/system/korvel-collect.timer" \
    "-rw-r--r-- root/root .* ./etc/default/korvel-collect"; do
    grep -qx -- "$entry" "$work/contents" || fail "no entry like: $entry"
done

mkdir "$work/root" "$work/control"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
grep -qx 'ExecStart=/usr/bin/korvel-collect' "$work/root/usr/lib/systemd/system/korvel-collect.service" ||
    fail "the service does not start /usr/bin/korvel-collect"
grep -qx 'User=korvel' "$work/root/usr/lib/systemd/system/korvel-collect.service" || fail "the service does not run as korvel"
[ "$(cat "$work/control/conffiles")" = /etc/default/korvel-collect ] || fail "conffiles:" "$(cat "$work/control/conffiles")"
grep -q '^ *adduser --system .*korvel$' "$work/control/postinst" || fail "postinst makes no korvel account"
dpkg-deb -f "$deb" Depends | grep -qE '(^|, )adduser(,|$)' || fail "no Depends on adduser:" "$(dpkg-deb -f "$deb" Depends)"
# Shipped, not switched on: no links into timers.target or the like.
if grep -q '/etc/systemd/' "$work/contents"; then fail "the package enables a unit"; fi

[ "$failures" -eq 0 ] || exit 1
echo "package: korvel-collect, its units and settings file in place"

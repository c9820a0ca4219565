#!/bin/sh
# scripts/deps.sh's install leaves services as they were: each case runs a
# stand-in install under without_new_services in a scratch root (policy-rc.d,
# /etc/systemd, /run/systemd) with a stand-in systemctl on PATH that logs
# what it is asked, then compares the links, policy-rc.d and the log with
# what they must be.
#   deps_test.sh SOURCE_DIR
set -u
deps=$1/scripts/deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    printf 'FAIL: %s: %s\n' "$name" "$*"
    failures=$((failures + 1))
}

mkdir "$work/bin"
cat >"$work/bin/systemctl" <<'EOF'
#!/bin/sh
echo "$*" >>"$KORVEL_DEPS_ROOT/systemctl.log"
if [ "$1" = is-active ]; then
    grep -qxF "$3" "$KORVEL_DEPS_ROOT/running"
fi
EOF
chmod 755 "$work/bin/systemctl"

# new_case NAME: a scratch root with apt-daily.timer enabled before the
# install, systemd running, prometheus.service reported as running, and
# $root/install the stand-in install (written by the case).
new_case() {
    name=$1
    root=$work/$name
    mkdir -p "$root/usr/sbin" "$root/etc/systemd/system/timers.target.wants" "$root/run/systemd/system"
    ln -s /lib/systemd/system/apt-daily.timer "$root/etc/systemd/system/timers.target.wants/apt-daily.timer"
    echo prometheus.service >"$root/running"
    : >"$root/systemctl.log"
}

# enable UNIT TARGET [SCOPE]: what deb-systemd-helper does for the install.
enable='enable() { mkdir -p "$KORVEL_DEPS_ROOT/etc/systemd/${3:-system}/$2.wants" &&
    ln -sf "/lib/systemd/${3:-system}/$1" "$KORVEL_DEPS_ROOT/etc/systemd/${3:-system}/$2.wants/$1"; }'

# run_install: the install under without_new_services in a shell of its
# own; its status in $status, what deps.sh said in $root/said.
run_install() {
    chmod 755 "$root/install"
    KORVEL_DEPS_ROOT=$root PATH=$work/bin:$PATH sh -c '. "$1"; without_new_services "$2"' \
        sh "$deps" "$root/install" >"$root/said" 2>&1
    status=$?
}

# expect_links LINK...: exactly these links under etc/systemd, relative.
expect_links() {
    want=$(for l in "$@"; do echo "$l"; done | LC_ALL=C sort)
    have=$(cd "$root/etc/systemd" && find . -type l | sed 's|^\./||' | LC_ALL=C sort)
    [ "$have" = "$want" ] || fail "links under /etc/systemd: $(echo $have), not $(echo $want)"
}

expect_log() {  # LINE...: what systemctl was asked, in order
    want=$(for l in "$@"; do echo "$l"; done)
    [ "$(cat "$root/systemctl.log")" = "$want" ] || fail "systemctl asked:" "$(cat "$root/systemctl.log")"
}

# The usual install: without a policy-rc.d of the machine's, the install
# finds one that refuses every start, and none is left after; the units it
# enabled, system and user, are disabled again, the one that runs stopped
# first; the unit enabled before stays.
new_case usual
cat >"$root/install" <<EOF
#!/bin/sh
$enable
"\$KORVEL_DEPS_ROOT/usr/sbin/policy-rc.d" prometheus.service start
echo "policy-rc.d: \$?" >"\$KORVEL_DEPS_ROOT/seen"
enable prometheus.service multi-user.target
enable prometheus-node-exporter-apt.timer timers.target
enable pipewire.socket sockets.target user
EOF
run_install
[ "$status" -eq 0 ] || fail "status $status:" "$(cat "$root/said")"
[ "$(cat "$root/seen")" = "policy-rc.d: 101" ] || fail "during the install," "$(cat "$root/seen")"
[ ! -e "$root/usr/sbin/policy-rc.d" ] || fail "policy-rc.d is left in place"
expect_links system/timers.target.wants/apt-daily.timer
expect_log "is-active --quiet prometheus.service" "stop prometheus.service" \
    "is-active --quiet prometheus-node-exporter-apt.timer" "daemon-reload"
grep -qxF "deps.sh: not enabling prometheus.service (removed $root/etc/systemd/system/multi-user.target.wants/prometheus.service, made by the install)" \
    "$root/said" || fail "no word of prometheus.service:" "$(cat "$root/said")"

# The machine's own policy-rc.d (this one allows every start) is what the
# install sees and what stays; a unit enabled before and enabled again by
# the install stays enabled and running.
new_case own-policy
printf '#!/bin/sh\nexit 0\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp -p "$root/usr/sbin/policy-rc.d" "$root/policy-before"
enable_before="$enable; enable prometheus.service multi-user.target"
KORVEL_DEPS_ROOT=$root sh -c "$enable_before"
cat >"$root/install" <<EOF
#!/bin/sh
$enable
cmp -s "\$KORVEL_DEPS_ROOT/usr/sbin/policy-rc.d" "\$KORVEL_DEPS_ROOT/policy-before" && echo same >"\$KORVEL_DEPS_ROOT/seen"
enable prometheus.service multi-user.target
EOF
run_install
[ "$status" -eq 0 ] || fail "status $status:" "$(cat "$root/said")"
[ "$(cat "$root/seen" 2>/dev/null)" = same ] || fail "the install did not see the machine's policy-rc.d"
cmp -s "$root/usr/sbin/policy-rc.d" "$root/policy-before" || fail "the machine's policy-rc.d changed"
[ -x "$root/usr/sbin/policy-rc.d" ] || fail "the machine's policy-rc.d lost its mode"
expect_links system/timers.target.wants/apt-daily.timer system/multi-user.target.wants/prometheus.service
expect_log
[ ! -s "$root/said" ] || fail "said:" "$(cat "$root/said")"

# A failed install: its status comes back, and all is undone the same.
new_case failed
cat >"$root/install" <<EOF
#!/bin/sh
$enable
enable prometheus.service multi-user.target
exit 100
EOF
run_install
[ "$status" -eq 100 ] || fail "status $status, not the install's 100"
[ ! -e "$root/usr/sbin/policy-rc.d" ] || fail "policy-rc.d is left in place"
expect_links system/timers.target.wants/apt-daily.timer

# An install cut short by a signal to the script: undone on the way out.
new_case interrupted
cat >"$root/install" <<EOF
#!/bin/sh
$enable
enable prometheus.service multi-user.target
kill -TERM \$PPID
sleep 1
EOF
run_install
[ "$status" -eq 143 ] || fail "status $status, not 143 for TERM"
[ ! -e "$root/usr/sbin/policy-rc.d" ] || fail "policy-rc.d is left in place"
expect_links system/timers.target.wants/apt-daily.timer

# A run killed by SIGKILL, which no trap sees, leaves its policy-rc.d: the
# next run knows it by its mark, and the install finds a refusing one and
# none is left after.
new_case killed
cat >"$root/install" <<EOF
#!/bin/sh
kill -KILL \$PPID
sleep 1
EOF
run_install
[ "$status" -eq 137 ] || fail "status $status, not 137 for KILL"
[ -e "$root/usr/sbin/policy-rc.d" ] || fail "the killed run left no policy-rc.d to test with"
cat >"$root/install" <<EOF
#!/bin/sh
"\$KORVEL_DEPS_ROOT/usr/sbin/policy-rc.d" prometheus.service start
echo "policy-rc.d: \$?" >"\$KORVEL_DEPS_ROOT/seen"
EOF
run_install
[ "$status" -eq 0 ] || fail "status $status:" "$(cat "$root/said")"
[ "$(cat "$root/seen")" = "policy-rc.d: 101" ] || fail "during the install," "$(cat "$root/seen")"
[ ! -e "$root/usr/sbin/policy-rc.d" ] || fail "the killed run's policy-rc.d is kept"
grep -qxF "deps.sh: removed $root/usr/sbin/policy-rc.d, left by an earlier run of its own" \
    "$root/said" || fail "no word of the earlier run's policy-rc.d:" "$(cat "$root/said")"

# A policy-rc.d the administrator put in place of ours during the install
# lacks the mark, and stays; so does one whose line only holds the mark
# within it.
new_case replaced
mark="# Put here by korvel scripts/deps.sh during its install: no service starts."
cat >"$root/install" <<EOF
#!/bin/sh
printf '#!/bin/sh\n# not: %s\nexit 0\n' "$mark" >"\$KORVEL_DEPS_ROOT/usr/sbin/policy-rc.d"
cp "\$KORVEL_DEPS_ROOT/usr/sbin/policy-rc.d" "\$KORVEL_DEPS_ROOT/policy-during"
EOF
run_install
[ "$status" -eq 0 ] || fail "status $status:" "$(cat "$root/said")"
grep -qF "# not: # Put here" "$root/policy-during" ||
    fail "the stand-in wrote" "$(cat "$root/policy-during")"
cmp -s "$root/usr/sbin/policy-rc.d" "$root/policy-during" ||
    fail "the administrator's policy-rc.d is gone or changed"

# Without systemd running (a chroot, a container), the links go and
# systemctl is not asked to stop or reload anything.
new_case not-booted
rmdir "$root/run/systemd/system"
cat >"$root/install" <<EOF
#!/bin/sh
$enable
enable prometheus.service multi-user.target
EOF
run_install
[ "$status" -eq 0 ] || fail "status $status:" "$(cat "$root/said")"
expect_links system/timers.target.wants/apt-daily.timer
expect_log

[ "$failures" -eq 0 ] || exit 1
echo "deps.sh: every install left policy-rc.d and the units as they were"

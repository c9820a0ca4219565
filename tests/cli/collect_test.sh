#!/bin/sh
# korvel-collect run as a timer runs it, against fake sysfs trees in a scratch
# directory, with the built korvel first on PATH: the logs and their rates,
# the images, the page, the messages and the exit status.
#   collect_test.sh SCRIPT KORVEL_BUILD_DIR
set -u
script=$1
PATH=$2:$PATH
export PATH
unset KORVEL_DIR KORVEL_INTERFACES KORVEL_SYSFS KORVEL_TIME
export TZ=UTC
# Never the machine's own settings file.
export KORVEL_DEFAULTS=/nonexistent/korvel-collect

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}

t0=1766498400  # 2025-12-23 14:00:00 UTC, a multiple of 300
t1=$((t0 + 300))

# iface SYSFS NAME RX TX [SPEED]: a fake interface; SPEED "-" leaves the file out.
iface() {
    mkdir -p "$1/$2/statistics"
    printf '%s\n' "$3" >"$1/$2/statistics/rx_bytes"
    printf '%s\n' "$4" >"$1/$2/statistics/tx_bytes"
    if [ "${5:--}" != - ]; then printf '%s\n' "$5" >"$1/$2/speed"; fi
}

# collect NAME [env ARGUMENTS]: runs the script; status, stdout and stderr
# land in $work/NAME.status, .out and .err.
collect() {
    run=$1
    shift
    env "$@" "$script" >"$work/$run.out" 2>"$work/$run.err"
    echo $? >"$work/$run.status"
}

expect_status() {  # RUN STATUS
    got=$(cat "$work/$1.status")
    [ "$got" = "$2" ] || fail "$1: status $got, not $2; stderr:" "$(cat "$work/$1.err")"
    [ ! -s "$work/$1.out" ] || fail "$1: wrote to standard output:" "$(cat "$work/$1.out")"
}

expect_file() {  # WHAT FILE EXPECTED_TEXT
    if [ "$(cat "$2" 2>/dev/null)" != "$3" ]; then
        fail "$1: $2 holds"
        printf '%s\n--- expected ---\n%s\n---\n' "$(cat "$2" 2>&1)" "$3"
    fi
}

# The first three lines of a log: the raw sample, the newest row (the rate
# since the previous sample, its own peak) and the row of the first sample.
expect_log() {  # LOG RX TX IN_RATE OUT_RATE
    expected="$t1 $2 $3
$t1 $4 $5 $4 $5
$t0 0 0 0 0"
    got=$(head -n 3 "$1" 2>&1)
    [ "$got" = "$expected" ] || fail "$1 starts with" "$got" "--- not ---" "$expected"
}

# A PNG of the expected size whose image data inflates: signature, IHDR
# first, IDAT chunks with good CRCs, IEND last.
expect_png() {  # FILE WIDTH HEIGHT
    python3 - "$@" <<'EOF' || fail "$1 is not a ${2}x$3 PNG"
import struct, sys, zlib
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
pos, chunks, idat = 8, [], b""
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
    assert crc == zlib.crc32(kind + body), kind
    chunks.append(kind)
    if kind == b"IDAT":
        idat += body
    pos += 12 + length
assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND", chunks
assert struct.unpack(">II", data[16:24]) == (width, height), struct.unpack(">II", data[16:24])
assert len(zlib.decompress(idat)) > height, "image data"
EOF
}

# --- Two runs five minutes apart: two interfaces, a third without counters.
# eth0's 100 Mbit/s allow 12500000 bytes/s: in reaches exactly that, out is
# one above and is rejected (the previous rate, 0, is kept). wlan0 reports
# no speed (-1), so 10 Gbit/s bound it: in at exactly 1250000000 passes.
sys=$work/sys
iface "$sys" eth0 1000 2000 100
iface "$sys" wlan0 5000 7000 -1
iface "$sys" lo 1 1 -
mkdir -p "$sys/eth2/statistics"  # no counters
: >"$sys/bonding_masters"        # a file beside the interfaces
out=$work/out
collect first KORVEL_SYSFS="$sys" KORVEL_DIR="$out" KORVEL_TIME=$t0
iface "$sys" eth0 $((1000 + 300 * 12500000)) $((2000 + 300 * 12500001)) 100
iface "$sys" wlan0 $((5000 + 300 * 1250000000)) $((7000 + 300 * 200)) -1
collect second KORVEL_SYSFS="$sys" KORVEL_DIR="$out" KORVEL_TIME=$t1

skipped="korvel-collect: skipping eth2: cannot read $sys/eth2/statistics/rx_bytes"
for run in first second; do
    expect_status $run 1
    grep -qxF "$skipped" "$work/$run.err" || fail "$run: no message for eth2:" "$(cat "$work/$run.err")"
done
# The second run finds both logs: only korvel's note that there was no
# backup yet to remove, passed through, and the collector's own line.
expect_file "second run's messages" "$work/second.err" "Korvel WARNING: korvel Can't remove eth0.old updating log file
$skipped
Korvel WARNING: korvel Can't remove wlan0.old updating log file"

expect_log "$out/eth0.log" $((1000 + 300 * 12500000)) $((2000 + 300 * 12500001)) 12500000 0
expect_log "$out/wlan0.log" $((5000 + 300 * 1250000000)) $((7000 + 300 * 200)) 1250000000 200
for name in eth0 wlan0; do
    for graph in day week month year; do
        expect_png "$out/$name-$graph.png" 500 135
    done
done
for absent in eth2.log lo.log bonding_masters.log eth2-day.png; do
    [ ! -e "$out/$absent" ] || fail "$out/$absent was made"
done

page=$out/index.html
if tidy -errors -quiet "$page" >"$work/tidy.out" 2>&1; then :; else
    fail "tidy finds fault with the page:" "$(cat "$work/tidy.out")"
fi
for name in eth0 wlan0; do
    grep -qF "<h2>$name</h2>" "$page" || fail "the page has no heading for $name"
    for graph in day week month year; do
        grep -qF "src=\"./$name-$graph.png?$t1\"" "$page" || fail "the page does not show $name-$graph.png"
    done
done
grep -qF '2025-12-23 14:05:00 UTC' "$page" || fail "the page does not give the run's time"
grep -qF 'Not recorded in this run: eth2.' "$page" || fail "the page does not name eth2 as not recorded"
if grep -qiE '<script|https?:|//[a-z]' "$page"; then fail "the page uses scripts or outside resources"; fi
for left in "$out"/.index*; do
    [ ! -e "$left" ] || fail "a temporary page was left: $left"
done

# --- How the link speed sets abs_max: in at the bound passes, out one above
# is rejected, so the newest row shows exactly the bound.
speeds=$work/speeds
# name  speed file   bytes/s
while read -r name speed max; do
    iface "$speeds" "$name" 0 0 "$speed"
    printf '%s %s\n' "$name" "$max" >>"$work/speeds.expected"
done <<EOF
gigabit 1000 125000000
tenmbit 10 1250000
zeros 0100 12500000
unknown -1 1250000000
nofile - 1250000000
zero 0 1250000000
words fast 1250000000
EOF
collect speeds1 KORVEL_SYSFS="$speeds" KORVEL_DIR="$work/speeds-out" KORVEL_TIME=$t0
while read -r name max; do
    iface "$speeds" "$name" $((300 * max)) $((300 * (max + 1))) "$(cat "$speeds/$name/speed" 2>/dev/null || echo -)"
done <"$work/speeds.expected"
collect speeds2 KORVEL_SYSFS="$speeds" KORVEL_DIR="$work/speeds-out" KORVEL_TIME=$t1
expect_status speeds1 0
expect_status speeds2 0
while read -r name max; do
    expect_log "$work/speeds-out/$name.log" $((300 * max)) $((300 * (max + 1))) "$max" 0
done <"$work/speeds.expected"

# --- Interfaces that cannot be recorded, each with its own message; the
# others are recorded all the same.
bad=$work/bad
iface "$bad" good 10 20 1000
iface "$bad" letters 12ab 20 1000
iface "$bad" negative 10 -20 1000
iface "$bad" dir 10 20 1000
rm "$bad/dir/statistics/tx_bytes" && mkdir "$bad/dir/statistics/tx_bytes"
collect bad KORVEL_SYSFS="$bad" KORVEL_DIR="$work/bad-out" KORVEL_TIME=$t0 \
    KORVEL_INTERFACES="good letters negative dir gone ../good"
expect_status bad 1
expect_file "messages for bad interfaces" "$work/bad.err" "Korvel WARNING: korvel could not read the primary log file for good
Korvel WARNING: korvel The backup log file for good was invalid as well
Korvel WARNING: korvel Can't remove good.old updating log file
Korvel WARNING: korvel Can't rename good.log to good.old updating log file
korvel-collect: skipping letters: $bad/letters/statistics/rx_bytes holds no counter: 12ab
korvel-collect: skipping negative: $bad/negative/statistics/tx_bytes holds no counter: -20
korvel-collect: skipping dir: cannot read $bad/dir/statistics/tx_bytes
korvel-collect: skipping gone: no such interface in $bad
korvel-collect: skipping \"../good\": not an interface name"
[ "$(cd "$work/bad-out" && echo *.log)" = good.log ] || fail "bad interfaces left logs:" "$(ls "$work/bad-out")"

# --- A sample korvel refuses (older than the log) is not recorded: status 1
# with korvel's message passed through, and the graphs are still shown.
collect refused KORVEL_SYSFS="$bad" KORVEL_DIR="$work/bad-out" KORVEL_TIME=$((t0 - 300)) KORVEL_INTERFACES=good
expect_status refused 1
grep -qF "ERROR: Let's not do the time warp, again. Logfile unchanged." "$work/refused.err" ||
    fail "korvel's time-warp message was not passed through:" "$(cat "$work/refused.err")"
grep -qxF "korvel-collect: good not recorded: korvel refused the sample (status 2)" "$work/refused.err" ||
    fail "no collector message for the refused sample:" "$(cat "$work/refused.err")"
grep -qF '<h2>good</h2>' "$work/bad-out/index.html" || fail "the refused interface's graphs left the page"

# --- A name with characters that mean something in HTML and in a URL (Linux
# allows all but "/", ":" and blanks): the page still passes tidy and points
# at the right files.
odd='a&b<c>"d#e%f?g'
iface "$work/odd" "$odd" 10 20 1000
collect odd KORVEL_SYSFS="$work/odd" KORVEL_DIR="$work/odd-out" KORVEL_TIME=$t0
expect_status odd 0
[ -f "$work/odd-out/$odd-year.png" ] || fail "no year graph for $odd"
if tidy -errors -quiet "$work/odd-out/index.html" >"$work/tidy.out" 2>&1; then :; else
    fail "tidy finds fault with the page for $odd:" "$(cat "$work/tidy.out")"
fi
grep -qF '<h2>a&amp;b&lt;c&gt;&quot;d#e%f?g</h2>' "$work/odd-out/index.html" || fail "the heading for $odd is not escaped"
grep -qF "src=\"./%61%26%62%3C%63%3E%22%64%23%65%25%66%3F%67%2D%64%61%79%2E%70%6E%67?$t0\"" "$work/odd-out/index.html" ||
    fail "the day graph of $odd is not linked as a relative URL"

# --- A name that begins with a dot is an interface like any other, and a
# directory named like an option is still a directory.
iface "$work/dotted" .hid 10 20 1000
(cd "$work" && collect dotted KORVEL_SYSFS="$work/dotted" KORVEL_DIR=-dash-out KORVEL_TIME=$t0)
expect_status dotted 0
[ -f "$work/-dash-out/.hid.log" ] || fail "no log for .hid in -dash-out"
[ -f "$work/-dash-out/index.html" ] || fail "no page in -dash-out"

# --- The settings file: it gives what the environment does not.
conf=$work/defaults
cat >"$conf" <<EOF
# comments are fine
KORVEL_INTERFACES="eth0"
KORVEL_DIR=$work/not-here
TZ=KST-9
EOF
collect configured -u TZ KORVEL_DEFAULTS="$conf" KORVEL_SYSFS="$sys" KORVEL_DIR="$work/conf-out" KORVEL_TIME=$t1
expect_status configured 0
[ "$(cd "$work/conf-out" && echo *.log)" = eth0.log ] || fail "the file's KORVEL_INTERFACES was not used:" "$(ls "$work/conf-out")"
[ ! -e "$work/not-here" ] || fail "the file's KORVEL_DIR won over the environment's"
grep -qF '2025-12-23 23:05:00 KST' "$work/conf-out/index.html" || fail "the file's TZ did not reach the page"
if grep -qF 'Not recorded' "$work/conf-out/index.html"; then fail "a fully recorded run's page names missed interfaces"; fi

chmod 0 "$conf"
if [ "$(id -u)" -ne 0 ]; then
    collect unreadable KORVEL_DEFAULTS="$conf" KORVEL_SYSFS="$sys" KORVEL_DIR="$work/conf-out" KORVEL_TIME=$t1
    expect_status unreadable 1
    expect_file "an unreadable settings file" "$work/unreadable.err" "korvel-collect: cannot read $conf"
fi

# --- Bad sample times and a missing korvel end the run before any file is made.
for time in 12ab 315360000 -5; do
    collect "time$time" KORVEL_SYSFS="$sys" KORVEL_DIR="$work/time-out" KORVEL_TIME="$time"
    expect_status "time$time" 1
    expect_file "KORVEL_TIME=$time" "$work/time$time.err" \
        "korvel-collect: KORVEL_TIME must be seconds since 1970, above 315360000: $time"
done
collect nokorvel PATH=/nonexistent KORVEL_SYSFS="$sys" KORVEL_DIR="$work/time-out" KORVEL_TIME=$t0
expect_status nokorvel 1
expect_file "no korvel on PATH" "$work/nokorvel.err" "korvel-collect: korvel is not on PATH (/nonexistent)"
[ ! -e "$work/time-out" ] || fail "a refused run made $work/time-out"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "korvel-collect: all checks passed"

#!/bin/sh
# korvel-collect run as a timer runs it, against fake sysfs trees in a scratch
# directory, with the built korvel first on PATH: the logs and their rates,
# the images, the page, the messages and the exit status.
#   collect_test.sh SCRIPT KORVEL_BUILD_DIR
set -u
script=$1
PATH=$2:$PATH
export PATH
unset KORVEL_DIR KORVEL_INTERFACES KORVEL_SYSFS KORVEL_TIME KORVEL_PUSH_URL KORVEL_IMAGES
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
    # A run that hangs (written through a FIFO) fails instead of stopping the test.
    timeout 120 env "$@" "$script" >"$work/$run.out" 2>"$work/$run.err"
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

# The page as lines of facts, one per interface heading, paragraph under it
# and graph: "figure CAPTION | SRC | the six titles of its figures" (the
# exact bits per second: maximum, average, current, each in then out), or
# "figure CAPTION | failed: TEXT" for a graph that was not drawn.
page_facts() {  # PAGE
    python3 - "$1" <<'EOF'
import html.parser, sys
class Facts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.where, self.text, self.figure = [], "", None
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.where.append(tag)
        if tag == "figure":
            self.figure = {"caption": "", "img": None, "titles": [], "failed": None}
        elif tag == "img" and self.figure is not None:
            self.figure["img"] = attrs["src"]
        elif tag == "td" and self.figure is not None:
            self.figure["titles"].append(attrs.get("title", "?").removesuffix(" bit/s"))
        self.text = ""
    def handle_endtag(self, tag):
        while self.where and self.where.pop() != tag:
            pass
        text = " ".join(self.text.split())
        if tag == "h2":
            print("section", text)
        elif tag == "p" and self.figure is not None:
            self.figure["failed"] = text
        elif tag == "p" and "section" in self.where:
            print("facts", text)
        elif tag == "figcaption":
            self.figure["caption"] = text
        elif tag == "figure":
            f = self.figure
            if f["failed"] is not None:
                print("figure", f["caption"], "| failed:", f["failed"] if f["img"] is None else "AND AN IMAGE")
            else:
                print("figure", f["caption"], "|", f["img"], "|", " ".join(f["titles"]))
            self.figure = None
        self.text = ""
    def handle_data(self, data):
        self.text += data
Facts().feed(open(sys.argv[1], encoding="utf-8").read())
EOF
}

# korvel's own first six summary lines for a graph of NAME in DIR with
# STEP seconds a column, bytes made bits: what the page must show beside
# that graph, in its order.
korvel_figures() {  # DIR NAME TIME STEP
    korvel "$1" "$2" "$3" p "$work/oracle.png" 0 0 400 100 1 1 0 "$4" 1 4 1 |
        head -n 6 | while read -r value; do printf ' %s' $((value * 8)); done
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
# Each graph 16 rows higher for its title and 16 for its key, and again in
# the dark theme.
for name in eth0 wlan0; do
    for graph in day week month year; do
        expect_png "$out/$name-$graph.png" 500 167
        expect_png "$out/$name-$graph-dark.png" 500 167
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
        grep -qF "<source media=\"(prefers-color-scheme: dark)\" srcset=\"./$name-$graph-dark.png?$t1\">" "$page" ||
            fail "the page does not offer $name-$graph-dark.png to a dark scheme"
    done
done
# The traffic per day: the one day of five minutes, eth0's out rejected.
for row in '<tr><th>2025-12-23</th><td title="3750000000 bytes">3.75 GB</td><td title="0 bytes">0 B</td><td>0:05</td></tr>' \
    '<tr><th>2025-12-23</th><td title="375000000000 bytes">375 GB</td><td title="60000 bytes">60.0 kB</td><td>0:05</td></tr>'; do
    grep -qxF "$row" "$page" || fail "the page has no row $row"
done
grep -qF '2025-12-23 14:05:00 UTC' "$page" || fail "the page does not give the run's time"
grep -qF 'Not recorded in this run: eth2.' "$page" || fail "the page does not name eth2 as not recorded"
if grep -qiE '<script|https?:|//[a-z]' "$page"; then fail "the page uses scripts or outside resources"; fi
for left in "$out"/.index*; do
    [ ! -e "$left" ] || fail "a temporary page was left: $left"
done
[ "$(stat -c %a "$page")" = 644 ] || fail "the page's mode is $(stat -c %a "$page"), not 644"

# Beside each graph, korvel's figures for it in bits per second; under each
# heading the link speed from sysfs and the newest sample's time. eth0's
# day: in 12500000 bytes/s in the one column with traffic is its peak,
# average and current, 100 Mbit/s; out was rejected, 0. wlan0: in
# 1250000000 bytes/s = 10 Gbit/s, out 200 bytes/s = 1600 bit/s.
page_facts "$page" >"$work/facts"
for name in eth0 wlan0; do
    while read -r graph step caption; do
        expected="figure $caption | ./$name-$graph.png?$t1 |$(korvel_figures "$out" $name $t1 $step)"
        grep -qxF "$expected" "$work/facts" || fail "the page does not show $name's $graph figures as korvel printed them: $expected"
    done <<EOF
day 300 Day, 5-minute averages
week 1800 Week, 30-minute averages
month 7200 Month, 2-hour averages
year 86400 Year, 1-day averages
EOF
done
grep -A1 -xF 'section eth0' "$work/facts" >"$work/eth0.facts"
expect_file "eth0's heading, facts and day graph" "$work/eth0.facts" "section eth0
facts Link speed: 100 Mbit/s. Newest sample: 2025-12-23 14:05:00 UTC."
grep -qxF "figure Day, 5-minute averages | ./eth0-day.png?$t1 | 100000000 0 100000000 0 100000000 0" "$work/facts" ||
    fail "eth0's day figures are not 100 Mbit/s in, 0 out:" "$(cat "$work/facts")"
grep -qF '<td title="100000000 bit/s">100 Mbit/s</td>' "$page" || fail "eth0's figures are not written as 100 Mbit/s"
grep -qxF "figure Day, 5-minute averages | ./wlan0-day.png?$t1 | 10000000000 1600 10000000000 1600 10000000000 1600" "$work/facts" ||
    fail "wlan0's day figures are not 10 Gbit/s in, 1600 bit/s out:" "$(cat "$work/facts")"
grep -qF '<td title="10000000000 bit/s">10.0 Gbit/s</td><td title="1600 bit/s">1.60 kbit/s</td>' "$page" ||
    fail "wlan0's figures are not written as 10.0 Gbit/s and 1.60 kbit/s"
grep -qxF 'facts Link speed: not reported. Newest sample: 2025-12-23 14:05:00 UTC.' "$work/facts" ||
    fail "wlan0, with no speed, is not shown as such:" "$(cat "$work/facts")"

# --- How the link speed sets abs_max: in at the bound passes, out one above
# is rejected, so the newest row shows exactly the bound; the page gives
# the speed where sysfs has one.
speeds=$work/speeds
# name  speed file   bytes/s     on the page
while read -r name speed max shown; do
    iface "$speeds" "$name" 0 0 "$speed"
    printf '%s %s\n' "$name" "$max" >>"$work/speeds.expected"
    printf 'section %s\nfacts Link speed: %s. Newest sample: 2025-12-23 14:05:00 UTC.\n' "$name" "$shown" >>"$work/speeds.facts"
done <<EOF
gigabit 1000 125000000 1.00 Gbit/s
nofile - 1250000000 not reported
tenmbit 10 1250000 10.0 Mbit/s
unknown -1 1250000000 not reported
words fast 1250000000 not reported
zero 0 1250000000 not reported
zeros 0100 12500000 100 Mbit/s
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
page_facts "$work/speeds-out/index.html" | grep -v '^figure' >"$work/speeds.shown"
expect_file "the link speeds on the page" "$work/speeds.shown" "$(cat "$work/speeds.facts")"

# --- The figures in korvel's order: two 5-minute rates, 3000 then 1000
# bytes/s in (30 then 10 out), make the day graph's peak 3000, its average
# 2000 and its current rate 1000; times 8 in bits.
figures=$work/figures
iface "$figures" eth0 0 0 1000
collect figures1 KORVEL_SYSFS="$figures" KORVEL_DIR="$work/figures-out" KORVEL_TIME=$t0
iface "$figures" eth0 $((300 * 3000)) $((300 * 30)) 1000
collect figures2 KORVEL_SYSFS="$figures" KORVEL_DIR="$work/figures-out" KORVEL_TIME=$t1
iface "$figures" eth0 $((300 * 3000 + 300 * 1000)) $((300 * 30 + 300 * 10)) 1000
collect figures3 KORVEL_SYSFS="$figures" KORVEL_DIR="$work/figures-out" KORVEL_TIME=$((t1 + 300))
expect_status figures3 0
page_facts "$work/figures-out/index.html" >"$work/figures.facts"
grep -qxF "figure Day, 5-minute averages | ./eth0-day.png?$((t1 + 300)) | 24000 240 16000 160 8000 80" "$work/figures.facts" ||
    fail "the day figures are not peak, average and current, in then out:" "$(cat "$work/figures.facts")"
grep -qF '<tr><th>maximum</th><td title="24000 bit/s">24.0 kbit/s</td><td title="240 bit/s">240 bit/s</td></tr>' \
    "$work/figures-out/index.html" || fail "the maximum row is not 24.0 kbit/s in, 240 bit/s out"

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
grep -qxF 'facts Link speed: 1.00 Gbit/s. Newest sample: 2025-12-23 14:00:00 UTC; the sample of this run, which is older, was refused.' \
    <<EOF || fail "the refused interface's newest sample is not the log's:" "$(page_facts "$work/bad-out/index.html")"
$(page_facts "$work/bad-out/index.html")
EOF

# --- A graph that fails after the update was written (a directory stands at
# its name): the sample is recorded, the graph's failure is reported as
# such, the other graphs are drawn (those after it in runs of their own),
# and the page keeps the section with the failure in words, no image.
# The images of the first run are removed, so each one found was drawn again.
# failing|its caption|the others
while IFS='|' read -r failing caption drawn; do
    graphs=$work/graph-$failing
    iface "$graphs" eth0 1000 2000 100
    collect "graph-$failing-1" KORVEL_SYSFS="$graphs" KORVEL_DIR="$graphs-out" KORVEL_TIME=$t0
    rm "$graphs-out"/eth0-*.png && mkdir "$graphs-out/eth0-$failing.png"
    iface "$graphs" eth0 $((1000 + 300 * 12500000)) $((2000 + 300 * 100)) 100
    collect "graph-$failing" KORVEL_SYSFS="$graphs" KORVEL_DIR="$graphs-out" KORVEL_TIME=$t1
    expect_status "graph-$failing" 1
    expect_file "messages when the $failing graph fails" "$work/graph-$failing.err" "Korvel WARNING: korvel Can't remove eth0.old updating log file
korvel: Is a directory
Korvel Error: Can't open eth0-$failing.png for write
korvel-collect: eth0-$failing.png not drawn: korvel ended with status 1"
    expect_log "$graphs-out/eth0.log" $((1000 + 300 * 12500000)) $((2000 + 300 * 100)) 12500000 100
    page_facts "$graphs-out/index.html" >"$work/graph-$failing.facts"
    grep -qxF "figure $caption | failed: This graph failed: korvel could not draw it in this run (status 1). The reason is in the collector's messages." \
        "$work/graph-$failing.facts" || fail "the $failing graph's failure is not in words in its place:" "$(cat "$work/graph-$failing.facts")"
    if grep -qF "eth0-$failing.png" "$graphs-out/index.html"; then fail "the page shows the failed $failing graph"; fi
    if grep -qF 'Not recorded' "$graphs-out/index.html"; then fail "a recorded sample is named not recorded ($failing failed)"; fi
    for graph in $drawn; do
        expect_png "$graphs-out/eth0-$graph.png" 500 167
        grep -qF "src=\"./eth0-$graph.png?$t1\"" "$graphs-out/index.html" || fail "the page does not show $graph beside the failed $failing"
    done
    if tidy -errors -quiet "$graphs-out/index.html" >"$work/tidy.out" 2>&1; then :; else
        fail "tidy finds fault with the page with a failed graph:" "$(cat "$work/tidy.out")"
    fi
done <<EOF
day|Day, 5-minute averages|week month year
month|Month, 2-hour averages|day week year
year|Year, 1-day averages|day week month
EOF

# A dark graph that cannot be drawn: said, status 1, and the page shows the
# light graphs in either scheme; the light ones and their figures are whole.
dark=$work/dark
iface "$dark" eth0 1000 2000 100
mkdir -p "$dark-out/eth0-month-dark.png"
collect dark KORVEL_SYSFS="$dark" KORVEL_DIR="$dark-out" KORVEL_TIME=$t0
expect_status dark 1
expect_file "messages when a dark graph fails" "$work/dark.err" "Korvel WARNING: korvel could not read the primary log file for eth0
Korvel WARNING: korvel The backup log file for eth0 was invalid as well
Korvel WARNING: korvel Can't remove eth0.old updating log file
Korvel WARNING: korvel Can't rename eth0.log to eth0.old updating log file
korvel: Is a directory
Korvel Error: Can't open eth0-month-dark.png for write
korvel-collect: eth0's dark graphs not drawn: korvel ended with status 1"
if grep -qF 'srcset=' "$dark-out/index.html"; then fail "the page offers dark graphs that were not all drawn"; fi
for graph in day week month year; do
    grep -qF "src=\"./eth0-$graph.png?$t0\"" "$dark-out/index.html" || fail "the page does not show eth0-$graph.png beside the failed dark graph"
done

# Titles through korvel's legend escapes, and the 95th's line on the day and
# month graphs alone, as the SVGs hold them (the second run's: the first
# sample gives no rate).
titled=$work/titled
name='b[r]\x'
iface "$titled" "$name" 10 20 1000
collect titled1 KORVEL_IMAGES=svg KORVEL_SYSFS="$titled" KORVEL_DIR="$titled-out" KORVEL_TIME=$t0
iface "$titled" "$name" 3010 6020 1000
collect titled KORVEL_IMAGES=svg KORVEL_SYSFS="$titled" KORVEL_DIR="$titled-out" KORVEL_TIME=$t1
expect_status titled 0
for graph in day week month year; do
    for kind in '' -dark; do
        svg=$titled-out/$name-$graph$kind.svg
        grep -qF ">$name $graph</text>" "$svg" || fail "$svg has no title \"$name $graph\""
        # The month's newest column ends at 14:00, before the one row of data.
        case $graph in
        day) grep -qF '<path class="percentile"' "$svg" && grep -qF '>95th: 160 bit/s</text>' "$svg" ||
            fail "$svg has no 95th's line at 160 bit/s, the larger rate, out's 20 bytes/s" ;;
        month) grep -qF '>95th: no data</text>' "$svg" || fail "$svg does not say its span holds no data" ;;
        *) if grep -qF '95th' "$svg"; then fail "$svg has a 95th"; fi ;;
        esac
        grep -qF '<g class="key"' "$svg" || fail "$svg has no key"
    done
    grep -qF 'fill="#1e1e1e"' "$titled-out/$name-$graph-dark.svg" || fail "the dark $graph graph has not the dark background"
done

# The clock went back and a graph failed too: both are told.
rm "$work/bad-out/good-day.png" && mkdir "$work/bad-out/good-day.png"
collect refused-failed KORVEL_SYSFS="$bad" KORVEL_DIR="$work/bad-out" KORVEL_TIME=$((t0 - 300)) KORVEL_INTERFACES=good
expect_status refused-failed 1
for message in "korvel-collect: good not recorded: korvel refused the sample" "korvel-collect: good-day.png not drawn: korvel ended with status 1"; do
    grep -qxF "$message" "$work/refused-failed.err" || fail "no message \"$message\":" "$(cat "$work/refused-failed.err")"
done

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

# --- Names whose bytes are not all text: in the UTF-8 page, control bytes,
# bytes that are no UTF-8 (an overlong form, a lone lead or tail byte) and
# C1 controls are written \xNN, a backslash \\, and UTF-8 stays as it is,
# so the page is valid UTF-8 and each name reads back exactly. Also in the
# list of names not recorded.
# name (printf format)  heading
texts=$work/texts
listed=
while read -r format shown; do
    name=$(printf "$format")
    iface "$texts" "$name" 10 20 1000
    listed="$listed$name "
    printf 'section %s\n' "$shown" >>"$work/texts.expected"
done <<'EOF'
a\377b a\xffb
b\\s b\\s
caf\303\251 café
c\302\200d c\xc2\x80d
e\340\200\200 e\xe0\x80\x80
f\360\237\230\200 f😀
g\200 g\x80
x\001y x\x01y
EOF
collect texts KORVEL_SYSFS="$texts" KORVEL_DIR="$work/texts-out" KORVEL_TIME=$t0 \
    KORVEL_INTERFACES="$listed$(printf 'gone\377')"
expect_status texts 1
page_facts "$work/texts-out/index.html" | grep '^section' >"$work/texts.shown"
expect_file "names that are not all text" "$work/texts.shown" "$(cat "$work/texts.expected")"
grep -qF 'Not recorded in this run: gone\xff.' "$work/texts-out/index.html" || fail "a name not recorded is not escaped"
iconv -f UTF-8 -t UTF-8 "$work/texts-out/index.html" >/dev/null 2>&1 || fail "the page is not valid UTF-8"
if tidy -errors -quiet "$work/texts-out/index.html" >"$work/tidy.out" 2>&1; then :; else
    fail "tidy finds fault with the page of odd bytes:" "$(cat "$work/tidy.out")"
fi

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
collect badimages KORVEL_IMAGES=gif KORVEL_SYSFS="$sys" KORVEL_DIR="$work/time-out" KORVEL_TIME=$t0
expect_status badimages 1
expect_file "KORVEL_IMAGES=gif" "$work/badimages.err" "korvel-collect: KORVEL_IMAGES must be png or svg: gif"
collect nokorvel PATH=/nonexistent KORVEL_SYSFS="$sys" KORVEL_DIR="$work/time-out" KORVEL_TIME=$t0
expect_status nokorvel 1
expect_file "no korvel on PATH" "$work/nokorvel.err" "korvel-collect: korvel is not on PATH (/nonexistent)"
collect pushnewline KORVEL_PUSH_URL="http://127.0.0.1:1/
output = /tmp/x" KORVEL_SYSFS="$sys" KORVEL_DIR="$work/time-out" KORVEL_TIME=$t0
expect_status pushnewline 1
expect_file "a push address with a line feed" "$work/pushnewline.err" \
    "korvel-collect: KORVEL_PUSH_URL holds a control character"
# korvel alone on PATH: no curl.
mkdir "$work/korvel-only"
ln -s "$(command -v korvel)" "$work/korvel-only/korvel"
collect nocurl PATH="$work/korvel-only" KORVEL_PUSH_URL=http://127.0.0.1:1/ KORVEL_SYSFS="$sys" \
    KORVEL_DIR="$work/time-out" KORVEL_TIME=$t0
expect_status nocurl 1
expect_file "a push without curl" "$work/nocurl.err" \
    "korvel-collect: KORVEL_PUSH_URL is set, but curl is not on PATH ($work/korvel-only)"
[ ! -e "$work/time-out" ] || fail "a refused run made $work/time-out"

# --- KORVEL_DIR on a way another account controls is refused before
# anything is made, with status 1: a link that account owns, or a directory
# it may change through group or other bits without the sticky bit. A
# directory it owns is accepted. The other account is nobody: its rows need
# root (to act as nobody, and to give a directory root's group), the others
# run as anyone.
iface "$work/one" eth0 10 20 1000
mkdir "$work/real" "$work/mine" "$work/open" "$work/sticky"
chmod 0777 "$work/open"
chmod 1777 "$work/sticky"
ln -s "$work/mine" "$work/ownlink"
if [ "$(id -u)" -eq 0 ]; then
    as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
    chmod 0755 "$work"
    mkdir "$work/nobody" "$work/team" "$work/rootgroup"
    chown nobody:nogroup "$work/nobody"
    chgrp nogroup "$work/team" && chmod 0770 "$work/team"
    chgrp root "$work/rootgroup" && chmod 0770 "$work/rootgroup"  # root's group has no other member
    as_nobody ln -s "$work/real" "$work/nobody/link"
    as_nobody mkdir "$work/nobody/own"
fi
# run by  KORVEL_DIR under $work  status  what is said after "KORVEL_DIR DIR: "
while read -r runner target status message; do
    [ "$runner" = anyone ] || [ "$(id -u)" -eq 0 ] || continue
    run=dir-$(printf '%s' "$target" | tr / -)
    collect "$run" KORVEL_SYSFS="$work/one" KORVEL_DIR="$work/$target" KORVEL_TIME=$t0
    expect_status "$run" "$status"
    if [ "$status" -eq 0 ]; then
        [ -f "$work/$target/eth0.log" ] || fail "$target: no log"
        [ "$(stat -c '%a %u' "$work/$target/index.html" 2>&1)" = "644 $(id -u)" ] || fail "$target: no page of the run's at 0644"
    else
        expect_file "KORVEL_DIR $target" "$work/$run.err" "korvel-collect: KORVEL_DIR $work/$target: $message"
    fi
done <<EOF
root nobody/link/sub 1 $work/nobody/link is a link owned by another account
anyone open/out 1 other accounts may change $work/open (group or world writable without the sticky bit)
root team 1 other accounts may change $work/team (group or world writable without the sticky bit)
root rootgroup 0 -
anyone sticky/out 0 -
anyone ownlink/sub 0 -
root nobody/own 0 -
EOF
for absent in real/sub open/out team/eth0.log; do
    [ ! -e "$work/$absent" ] || fail "a refused KORVEL_DIR made $work/$absent"
done

if [ "$(id -u)" -eq 0 ]; then
    # --- What the directory's owner plants at the page's name is replaced,
    # never written through, chmod'ed or entered, and a FIFO holds nothing
    # up; a directory there stays as it was (status 1).
    own=$work/nobody/own
    printf 'secret\n' >"$work/secret" && chmod 0600 "$work/secret"
    as_nobody mkdir "$work/nobody/elsewhere"
    # status  plant (run by nobody in the directory)
    while read -r status plant; do
        as_nobody rm -rf "$own/index.html"
        (cd "$own" && as_nobody sh -c "$plant")
        collect planted KORVEL_SYSFS="$work/one" KORVEL_DIR="$own" KORVEL_TIME=$t0
        expect_status planted "$status"
        if [ "$status" -eq 0 ]; then
            [ -f "$own/index.html" ] && [ ! -L "$own/index.html" ] || fail "after '$plant' the page is no file of its own"
        else
            grep -qxF "korvel-collect: cannot write $own/index.html" "$work/planted.err" ||
                fail "after '$plant' no message:" "$(cat "$work/planted.err")"
            [ -d "$own/index.html" ] && [ -z "$(ls -A "$own/index.html")" ] || fail "after '$plant' the directory changed"
        fi
        [ -z "$(ls -A "$work/nobody/elsewhere")" ] || fail "after '$plant' the page landed in a linked directory"
        [ "$(cat "$work/secret")" = secret ] && [ "$(stat -c %a "$work/secret")" = 600 ] ||
            fail "after '$plant' root's private file was changed"
        set -- "$own"/.index*
        [ ! -e "$1" ] || fail "after '$plant' a temporary was left: $*"
    done <<EOF
0 ln -s '$work/nobody/elsewhere' index.html
0 ln -s '$work/secret' index.html
0 mkfifo index.html
1 mkdir index.html
EOF

    # --- The race: the moment the page's private directory is made, the
    # owner of the directory moves it aside and puts a link to root's
    # private file, or a directory of its own with a FIFO, at its name (a
    # mktemp on PATH does it then, every time). The run refuses to write.
    mkdir "$work/attack"
    cat >"$work/attack/mktemp" <<EOF
#!/bin/sh
made=\$($(command -v mktemp) "\$@") || exit 1
case \$made in
./* | "$own"/*) setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c "mv -- \"\\\$1\" \"\\\$1.moved\" && \$ATTACK" sh "\$made" ;;
esac
printf '%s\n' "\$made"
EOF
    chmod +x "$work/attack/mktemp"
    while read -r attack; do
        collect race PATH="$work/attack:$PATH" ATTACK="$attack" KORVEL_SYSFS="$work/one" KORVEL_DIR="$own" KORVEL_TIME=$t0
        expect_status race 1
        grep -q "^korvel-collect: $own/\.index\.html\.[A-Za-z0-9]* was changed by another account\$" "$work/race.err" ||
            fail "'$attack' at the page's directory is not told:" "$(cat "$work/race.err")"
        [ "$(cat "$work/secret")" = secret ] && [ "$(stat -c %a "$work/secret")" = 600 ] ||
            fail "'$attack' at the page's directory changed root's private file"
        as_nobody sh -c "cd '$own' && rm -rf .index.html.*"
    done <<EOF
ln -s '$work/secret' "\$1"
mkdir "\$1" && mkfifo "\$1/index.html"
EOF
else
    echo "skipped: the checks that need another account (nobody) need root to act as it"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "korvel-collect: all checks passed"

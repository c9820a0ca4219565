#!/bin/sh
# The journalled batch's durable point, chosen by measurement: the
# prototypes of bench/journal_points.c on fleets of full logs in one
# directory, a group of 256, each round interleaved with the peer's pipe
# mode (rrdtool -, in place, never synced) on files of the same tiers, on a
# quiet disk and while dd writes 1 GB to the same file system without
# syncing. Prints the medians a target, their ratio to the peer, the sync
# calls a target (strace -c -f; io_uring_enter counted as one), and the
# device's sectors written (after a sync) and flushes a target.
#
#   bench/journal_points.sh [COUNT...]     fleets of COUNT targets (1000 10000)
#   KORVEL_JOURNAL_ROUNDS=N                rounds of each load (5)
#   KORVEL_JOURNAL_WORK=DIR                where the fleets go (the build
#                                          tree); another file system's folder
#                                          measures that file system
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KORVEL_BENCH_BUILD:-$ROOT/build-bench}
# On the disk the tool's users have, as bench/run's work: a tmpfs would make
# every flush free.
WORK=${KORVEL_JOURNAL_WORK:-$BUILD}/journal-work
ROUNDS=${KORVEL_JOURNAL_ROUNDS:-5}
COUNTS=${*:-1000 10000}
POINTS=$BUILD/bench/journal_points
# mode:read: what the validation reads of the log is line 1, the whole
# text and its CRC, or its status alone (a seal the journal's first line
# keeps). KORVEL_JOURNAL_VARIANTS may name others.
VARIANTS=${KORVEL_JOURNAL_VARIANTS:-"syncfs:line1 directory:line1 directory:whole directory:seal checkpoint:seal threads:line1 uring:line1 uring:whole uring:seal none:seal"}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DKORVEL_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target journal_points make_log >/dev/null
command -v rrdtool >/dev/null || { echo "journal_points.sh: rrdtool is needed" >&2; exit 1; }

T=1000000000
rm -rf "$WORK"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK"

q() { printf "'%s'" "$1"; }
seconds_of() { # the wall seconds of one run of "$@", its output discarded
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$WORK/run.err" || { cat "$WORK/run.err" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f\n", b - a}'
}
median_of() { sort -g | awk '{v[NR] = $1} END {printf "%.6f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
dev=$(df -P "$WORK" | awk 'NR == 2 {print $1}' | sed 's|^/dev/||')
journal=$(ls /proc/fs/jbd2 2>/dev/null | grep -c "^$dev-" || true)
sectors_written() { awk '{print $7}' "/sys/block/$dev/stat" 2>/dev/null || echo 0; }
flushes() { awk 'NF >= 17 {print $16} NF < 17 {print 0}' "/sys/block/$dev/stat" 2>/dev/null || echo 0; }

# Rounds take their samples 300 s apart, as the peer refuses a time it has seen.
ROUND_TIME=$((T + 300))
next_time() { ROUND_TIME=$((ROUND_TIME + 300)); }
peer_lines() { # count: one update line per peer file at ROUND_TIME
    awk -v dir="$WORK/rrd" -v n="$1" -v t="$ROUND_TIME" 'BEGIN {
        for (i = 0; i < n; i++) printf "update %s/t%d.rrd %d:%d:%d\n", dir, i, t, 1000000 * (t / 300) + i, 2000000 * (t / 300) + i
    }' >"$WORK/rrd.lines"
}
with_load() { # load command...: the command, while dd writes 1 GB when load is foreign
    load=$1
    shift
    if [ "$load" = foreign ]; then
        dd if=/dev/zero of="$WORK/foreign" bs=1M count=1024 status=none &
        dd_pid=$!
        "$@"
        wait "$dd_pid"
        rm -f "$WORK/foreign"
    else
        "$@"
    fi
}

echo "journal durable points, $(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores; $(df -PT "$WORK" | awk 'NR == 2 {print $2 " on " $1}') ($([ "$journal" -gt 0 ] && echo "with" || echo "without") a file-system journal); kernel $(uname -r)"
echo "groups of 256; medians of $ROUNDS rounds, each variant and the peer interleaved; reproduce with bench/journal_points.sh"
for n in $COUNTS; do
    echo "preparing $n full logs and $n peer files..." >&2
    rm -rf "$WORK/fleet" "$WORK/rrd"
    mkdir -p "$WORK/fleet" "$WORK/rrd"
    "$BUILD/bench/make_log" "$WORK/log" "$T"
    i=0
    while [ $i -lt "$n" ]; do
        cp "$WORK/log" "$WORK/fleet/t$i.log"
        i=$((i + 1))
    done
    awk -v dir="$WORK/rrd" -v n="$n" -v s="$T" 'BEGIN {
        for (i = 0; i < n; i++)
            printf "create %s/t%d.rrd --start %d --step 300 DS:in:COUNTER:600:U:U DS:out:COUNTER:600:U:U RRA:AVERAGE:0.5:1:600 RRA:AVERAGE:0.5:6:600 RRA:AVERAGE:0.5:24:600 RRA:AVERAGE:0.5:288:732 RRA:MAX:0.5:1:600 RRA:MAX:0.5:6:600 RRA:MAX:0.5:24:600 RRA:MAX:0.5:288:732\n", dir, i, s
    }' | rrdtool - >/dev/null
    sync
    echo
    echo "## $n targets in one directory"
    echo
    echo "| durable point | validation reads | quiet: ms a target | / peer | under dd: ms a target | / peer | sync calls a target | sectors written a target | device flushes a target |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for load in quiet foreign; do
        for v in $VARIANTS peer; do : >"$WORK/$v.$load"; done
        r=0
        while [ $r -lt "$ROUNDS" ]; do
            next_time
            for v in $VARIANTS; do
                mode=${v%:*}
                read=${v#*:}
                with_load "$load" seconds_of "$POINTS" "$mode" "$read" "$WORK/fleet" "$n" "$ROUND_TIME" \
                    "$mode-$read" >>"$WORK/$v.$load"
            done
            peer_lines "$n"
            with_load "$load" seconds_of sh -c "rrdtool - <$(q "$WORK/rrd.lines")" >>"$WORK/peer.$load"
            r=$((r + 1))
        done
    done
    peer_quiet=$(median_of <"$WORK/peer.quiet")
    peer_foreign=$(median_of <"$WORK/peer.foreign")
    for v in $VARIANTS; do
        mode=${v%:*}
        read=${v#*:}
        quiet=$(median_of <"$WORK/$v.quiet")
        foreign=$(median_of <"$WORK/$v.foreign")
        next_time
        strace -c -f -qq -e trace=fsync,fdatasync,syncfs,io_uring_enter -o "$WORK/strace" \
            "$POINTS" "$mode" "$read" "$WORK/fleet" "$n" "$ROUND_TIME" "$mode-$read" >/dev/null
        syncs=$(awk -v n="$n" '$NF ~ /^(fsync|fdatasync|syncfs|io_uring_enter)$/ {c += $4} END {printf "%.4f", c / n}' "$WORK/strace")
        next_time
        sync
        before=$(sectors_written)
        flushes_before=$(flushes)
        "$POINTS" "$mode" "$read" "$WORK/fleet" "$n" "$ROUND_TIME" "$mode-$read" >/dev/null
        flushes_after=$(flushes)
        sync
        after=$(sectors_written)
        awk -v m="$mode" -v r="$read" -v q="$quiet" -v f="$foreign" -v pq="$peer_quiet" -v pf="$peer_foreign" \
            -v n="$n" -v s="$syncs" -v w="$((after - before))" -v fl="$((flushes_after - flushes_before))" 'BEGIN {
            printf "| %s | %s | %.4f | %.2f | %.4f | %.2f | %s | %.1f | %.4f |\n", m, r, q * 1000 / n, q / pq, f * 1000 / n, f / pf, s, w / n, fl / n
        }'
    done
    awk -v q="$peer_quiet" -v f="$peer_foreign" -v n="$n" 'BEGIN {
        printf "| peer: rrdtool - (in place, never synced) | | %.4f | 1.00 | %.4f | 1.00 | 0 | | |\n", q * 1000 / n, f * 1000 / n
    }'
    # The journals have grown by a record a round: a fold cycle's worth.
    find "$WORK/fleet" -name '*jnl' -delete
done

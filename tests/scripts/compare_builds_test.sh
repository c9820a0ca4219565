#!/bin/bash
# Runs scripts/compare-builds on a few of its scenarios against the built
# binary and against wrappers of it that change one output or leave a stray
# file, so the comparison is seen to find what differs and only that.
#   compare_builds_test.sh SOURCE_DIR KORVEL_BINARY
set -u
source_dir=$1
korvel=$(realpath "$2")
compare=$source_dir/scripts/compare-builds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The wrappers run the real binary under the word korvel, as the scenarios do.
cat >"$work/other-version" <<EOF
#!/bin/bash
if [ "\${1-}" = --version ]; then echo "korvel 0.0.0"; exit 0; fi
exec -a korvel "$korvel" "\$@"
EOF
cat >"$work/stray-file" <<EOF
#!/bin/bash
(exec -a korvel "$korvel" "\$@"); status=\$?
[ -d d ] && : >d/stray
exit \$status
EOF
# Two more rewrite every PNG the run left: recompressed at another level
# (other bytes, the same image), or with one palette colour changed.
cat >"$work/rewrite-png.py" <<'EOF'
import glob, struct, sys, zlib

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

for path in glob.glob("d/**/*.png", recursive=True):
    data = open(path, "rb").read()
    out, idat, pos = [data[:8]], b"", 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IDAT":
            idat += body
            continue
        if kind == b"IEND":
            out.append(chunk(b"IDAT", zlib.compress(zlib.decompress(idat), 1)))
        if kind == b"PLTE" and sys.argv[1] == "recolour":
            body = bytes([body[0] ^ 1]) + body[1:]
        out.append(chunk(kind, body))
    open(path, "wb").write(b"".join(out))
EOF
for mode in recompress recolour; do
    cat >"$work/$mode" <<EOF
#!/bin/bash
(exec -a korvel "$korvel" "\$@"); status=\$?
python3 "$work/rewrite-png.py" $mode
exit \$status
EOF
done
chmod 755 "$work/other-version" "$work/stray-file" "$work/recompress" "$work/recolour"

subset='^(version|usage-alone|update-up|graph-300-p-bits1-grow0|fallback-damaged-log|update-second-run)$'
failures=0

# case NAME NEW STATUS EXPECTED_LINE... -- OPTION...: compare the binary with
# NEW on the subset; the status must be STATUS and every EXPECTED_LINE must
# be a line of the output.
case_() {
    name=$1 new=$2 want_status=$3
    shift 3
    lines=()
    while [ "$1" != -- ]; do lines+=("$1"); shift; done
    shift
    output=$("$compare" --only "$subset" "$@" "$korvel" "$new" 2>&1)
    status=$?
    if [ "$status" -ne "$want_status" ]; then
        echo "FAIL $name: status $status, expected $want_status"
        echo "$output"
        failures=$((failures + 1))
        return
    fi
    for line in "${lines[@]}"; do
        if ! grep -qxF -- "$line" <<<"$output"; then
            echo "FAIL $name: no line \"$line\" in"
            echo "$output"
            failures=$((failures + 1))
        fi
    done
}

case_ same-binary "$korvel" 0 \
    "6 scenarios, 6 identical, 0 differ" -- 
case_ other-version "$work/other-version" 1 \
    "version: stdout" "6 scenarios, 5 identical, 1 differ" --
case_ other-version-expected "$work/other-version" 0 \
    "version (expected): stdout" "1 of the differences expected" \
    "6 scenarios, 5 identical, 1 differ" -- --expect-differ version
case_ stray-file "$work/stray-file" 1 \
    "update-up: files" "graph-300-p-bits1-grow0: files" "fallback-damaged-log: files" \
    "update-second-run: files" "6 scenarios, 2 identical, 4 differ" --
case_ recompressed-png "$work/recompress" 0 \
    "update-up: PNG bytes alone: d/day.png" "graph-300-p-bits1-grow0: PNG bytes alone: d/g.png" \
    "6 scenarios, 2 identical, 4 in PNG bytes alone, 0 differ" --
case_ recoloured-png "$work/recolour" 1 \
    "update-up: d/day.png" "graph-300-p-bits1-grow0: d/g.png" \
    "    as an image: palette entry 0 differs: f5f5f500, then f4f5f500" \
    "6 scenarios, 2 identical, 4 differ" --
case_ no-such-revision "no-such-revision-anywhere" 2 \
    "compare-builds: no-such-revision-anywhere is neither a korvel binary nor a revision" --
case_ no-scenario-matches "$korvel" 2 \
    "compare-builds: no scenario matches ^nothing-is-called-this$" -- --only '^nothing-is-called-this$'

[ "$failures" -eq 0 ] && echo "compare-builds behaves"
exit $((failures > 0))

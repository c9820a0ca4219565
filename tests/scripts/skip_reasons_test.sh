#!/bin/sh
# scripts/skip-reasons on a JUnit file as ctest writes it: a GoogleTest skip
# gives its message (over several lines too), a script's skip its last
# line, one that printed nothing says so, and passed or failed tests are
# not listed.
#   skip_reasons_test.sh SOURCE_DIR
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/junit.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="5" failures="1" disabled="0" skipped="3" hostname="" time="0">
	<testcase name="IoError.Tmpfs/case2" classname="IoError.Tmpfs/case2" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Note: Google Test filter = IoError.Tmpfs/case2
[ RUN      ] IoError.Tmpfs/case2
/src/tests/io_error_test.cpp:210: Skipped
this machine cannot arrange &quot;a full tmpfs&quot;:
no mount namespace of its own (unshare: Operation not permitted)
[  SKIPPED ] IoError.Tmpfs/case2 (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] IoError.Tmpfs/case2
</system-out>
	</testcase>
	<testcase name="Package.Lintian" classname="Package.Lintian" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>sanitizer build: its binary cannot be linked as a package's is
</system-out>
	</testcase>
	<testcase name="Quiet.Skip" classname="Quiet.Skip" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
	</testcase>
	<testcase name="Passed.One" classname="Passed.One" time="0.01" status="run">
		<system-out>[  PASSED  ] 1 test.
</system-out>
	</testcase>
	<testcase name="Failed.One" classname="Failed.One" time="0.01" status="fail">
		<failure message="Failed"/>
		<system-out>Skipped: not this one
</system-out>
	</testcase>
</testsuite>
XML
expected='Skipped tests and why:
  IoError.Tmpfs/case2: this machine cannot arrange "a full tmpfs": no mount namespace of its own (unshare: Operation not permitted)
  Package.Lintian: sanitizer build: its binary cannot be linked as a package'"'"'s is
  Quiet.Skip: (no reason given)'
said=$("$1/scripts/skip-reasons" "$work/junit.xml" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ "$said" != "$expected" ]; then
    printf 'FAIL: status %s, said:\n%s\nnot:\n%s\n' "$status" "$said" "$expected"
    exit 1
fi
# Nothing skipped: nothing to say.
sed -i '/<skipped /d' "$work/junit.xml"
said=$("$1/scripts/skip-reasons" "$work/junit.xml" 2>&1)
[ -z "$said" ] || { printf 'FAIL: with no skips, said:\n%s\n' "$said"; exit 1; }
echo "skip-reasons: each skipped test with its reason, nothing else"

#!/bin/sh
# The manual pages as mandoc -Tlint and groff -wall judge them (the checks
# doc/operations.md gives): any message, style hints included, fails, so a markup
# slip shows here and not on a reader's screen or in lintian.
#   manual_lint_test.sh SOURCE_DIR    exit 77 (skipped) without mandoc or
#                                     groff, except in CI (CI=true)
set -u
for tool in mandoc groff; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (scripts/deps.sh installs it)"
        [ "${CI:-}" = true ] && exit 1
        exit 77
    fi
done

failures=0
for page in "$1/doc/korvel.1" "$1/doc/korvel-collect.1"; do
    said=$(mandoc -Tlint "$page" 2>&1)
    status=$?
    if [ "$status" -ne 0 ] || [ -n "$said" ]; then
        printf 'mandoc -Tlint %s: status %s\n%s\n' "$page" "$status" "$said"
        failures=$((failures + 1))
    fi
    said=$(groff -man -Tutf8 -wall "$page" 2>&1 >/dev/null)
    status=$?
    if [ "$status" -ne 0 ] || [ -n "$said" ]; then
        printf 'groff -wall %s: status %s\n%s\n' "$page" "$status" "$said"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "manual pages: mandoc -Tlint and groff -wall have nothing to say"

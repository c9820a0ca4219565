# Sourced by the package tests: make_package BUILD_DIR TOOL skips (exit 77)
# without TOOL or for a sanitizer build, which is never packaged, then makes
# the Debian package with cpack in a scratch directory $work (removed at exit,
# so the build directory's own package stays as is) and leaves its path in
# $deb.
make_package() {
    if ! command -v "$2" >/dev/null 2>&1; then
        echo "$2 is not installed"
        exit 77
    fi
    if grep -qx 'KORVEL_SANITIZE:BOOL=ON' "$1/CMakeCache.txt"; then
        echo "sanitizer build: its binary cannot be linked as a package's is"
        exit 77
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    if ! cpack --config "$1/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log"
        exit 1
    fi
    set -- "$work"/*.deb
    if [ $# -ne 1 ] || [ ! -f "$1" ]; then
        echo "cpack made no single package:" "$@"
        exit 1
    fi
    deb=$1
}

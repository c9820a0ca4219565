# Debian packages korvel needs, sourced by the other scripts: the tool's own
# build needs only TOOL_PACKAGES; the tests, benchmarks and the package check
# need TEST_PACKAGES too. install_deps PACKAGE... installs what is missing,
# with sudo when not root.
TOOL_PACKAGES="build-essential cmake ninja-build pkg-config libgd-dev libdeflate-dev libpng-dev zlib1g-dev"
TEST_PACKAGES="libgtest-dev libbenchmark-dev lintian strace prometheus prometheus-node-exporter sqlite3 jq python3 tidy systemd clang pngcheck"

install_deps() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
}

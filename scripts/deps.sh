# Debian packages korvel needs to build, test and benchmark; sourced by the
# other scripts. Installs only what is missing, with sudo when not root.
PACKAGES="build-essential cmake ninja-build pkg-config libgd-dev libpng-dev zlib1g-dev libgtest-dev libbenchmark-dev"

install_deps() {
    missing=""
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
}

# Debian packages korvel needs, sourced by the other scripts: the tool's own
# build needs only TOOL_PACKAGES; the tests, benchmarks and the package check
# need TEST_PACKAGES too, the benchmarks BENCH_PACKAGES as well. install_deps PACKAGE... installs what is missing,
# with sudo when not root, without recommended packages, and leaves no
# service of what it installed enabled or running: the tests start their own.
TOOL_PACKAGES="build-essential cmake ninja-build pkg-config libdeflate-dev"
TEST_PACKAGES="libgd-dev libpng-dev zlib1g-dev libgtest-dev libbenchmark-dev lintian strace prometheus prometheus-node-exporter sqlite3 jq python3 tidy systemd clang mandoc chromium pngcheck tzdata victoria-metrics curl librsvg2-bin libxml2-utils"
# bench/run's own: timing, peak memory, instruction and system-call counts,
# and the peer store its updates and graphs are set beside.
BENCH_PACKAGES="hyperfine time valgrind strace rrdtool"

install_deps() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    as_root apt-get update
    # shellcheck disable=SC2086  # the list is split into package names
    without_new_services as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends $missing
}

# The libFuzzer and sanitizer runtimes of the clang on PATH: Debian ships
# them apart from clang, one package per clang version.
clang_runtime_package() {
    version=$(clang --version | sed -n 's/^.*clang version \([0-9][0-9]*\)\..*$/\1/p' | head -n 1)
    [ -n "$version" ] || {
        echo "deps.sh: cannot tell the version of clang from: $(clang --version | head -n 1)" >&2
        return 1
    }
    echo "libclang-rt-$version-dev"
}

# The line that marks a policy-rc.d as this script's own, a whole line of
# it (earlier versions wrote the same line): one a run killed before it
# could take its file away left behind is removed by the next run; a file
# without it is the administrator's.
SERVICES_POLICY_MARK="# Put here by korvel scripts/deps.sh during its install: no service starts."

# without_new_services COMMAND...: runs COMMAND (an install) so that no
# service it brings starts, and none it enables stays enabled. Package
# scripts start services through invoke-rc.d, which asks policy-rc.d: one
# that refuses (exit 101) is put in place for the command unless one exists
# already, which is then kept as it is (but for one an earlier run left,
# which holds the mark: that one is replaced). Enabling a unit is a link under
# /etc/systemd; every link the command added is removed again afterwards,
# its unit stopped first where it runs after all, so units enabled before
# stay as they were. Both are undone on every way out, a signal included.
# It sets the shell's EXIT, HUP, INT and TERM traps while it runs and clears
# them after, so scripts call it before they set their own. KORVEL_DEPS_ROOT
# puts policy-rc.d, /etc/systemd and /run/systemd under a scratch root (for
# the test); systemctl is the one on PATH.
without_new_services() {
    services_root=${KORVEL_DEPS_ROOT:-}
    services_policy=$services_root/usr/sbin/policy-rc.d
    services_links=$(mktemp)
    services_own_policy=""
    trap 'restore_services' EXIT
    trap 'restore_services; exit 129' HUP
    trap 'restore_services; exit 130' INT
    trap 'restore_services; exit 143' TERM
    unit_links >"$services_links"
    if is_own_policy "$services_policy"; then
        as_root rm -f "$services_policy"
        echo "deps.sh: removed $services_policy, left by an earlier run of its own"
    fi
    if [ ! -e "$services_policy" ] && [ ! -L "$services_policy" ]; then
        services_own_policy=yes
        printf '#!/bin/sh\n%s\nexit 101\n' "$SERVICES_POLICY_MARK" |
            as_root tee "$services_policy" >/dev/null
        as_root chmod 0755 "$services_policy"
    fi
    services_status=0
    "$@" || services_status=$?
    restore_services
    trap - EXIT HUP INT TERM
    return "$services_status"
}

# Takes away what without_new_services put in place and the links the
# command added; a second call does nothing.
restore_services() {
    [ -n "$services_links" ] || return 0
    # One that took its place during the install is the administrator's.
    if [ -n "$services_own_policy" ]; then
        is_own_policy "$services_policy" && as_root rm -f "$services_policy"
        services_own_policy=""
    fi
    booted=""
    [ -d "$services_root/run/systemd/system" ] && command -v systemctl >/dev/null 2>&1 && booted=yes
    unit_links | grep -Fxvf "$services_links" >"$services_links.new" || true
    while read -r link; do
        unit=${link##*/}
        case $link in
        "$services_root/etc/systemd/system/"*)
            if [ -n "$booted" ] && systemctl is-active --quiet "$unit"; then
                as_root systemctl stop "$unit" || echo "deps.sh: could not stop $unit" >&2
            fi
            ;;
        esac
        as_root rm -f "$link"
        echo "deps.sh: not enabling $unit (removed $link, made by the install)"
    done <"$services_links.new"
    [ -s "$services_links.new" ] && [ -n "$booted" ] && { as_root systemctl daemon-reload || true; }
    rm -f "$services_links.new"
    rm -f "$services_links"
    services_links=""
}

# Whether FILE is a regular file (not a link) that holds the mark.
is_own_policy() {
    [ -f "$1" ] && [ ! -L "$1" ] && grep -qxF "$SERVICES_POLICY_MARK" "$1"
}

# The links that enable, alias or mask a unit, system-wide and for every
# user: the unit directories and their .wants/, .requires/ and the like.
unit_links() {
    for scope in system user; do
        dir=$services_root/etc/systemd/$scope
        [ -d "$dir" ] && find "$dir" -mindepth 1 -maxdepth 2 -type l
    done | LC_ALL=C sort
}

# A scratch root is the caller's own; the machine's needs root.
as_root() {
    if [ "$(id -u)" -eq 0 ] || [ -n "${KORVEL_DEPS_ROOT:-}" ]; then
        "$@"
    else
        sudo "$@"
    fi
}

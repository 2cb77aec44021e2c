# Shared settings of the build-root scripts; sourced, not run.
KZ_TREE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KZ_CACHE=${KORVANZELT_CACHE:-/var/cache/korvanzelt}
KZ_ROOT=${KORVANZELT_ROOT:-$KZ_CACHE/trixie-root}
KZ_CCACHE=${KORVANZELT_CCACHE:-$KZ_CACHE/ccache}
KZ_BUILD=${KORVANZELT_BUILD:-$KZ_TREE/build}

kz_die() { echo "error: $*" >&2; exit 1; }
kz_need_root() { [ "$(id -u)" = 0 ] || kz_die "$0 needs root (debootstrap, chroot and namespaces)"; }

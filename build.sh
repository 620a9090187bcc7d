#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config ccache libusb-1.0-0-dev libmbedtls-dev libtinyxml2-dev
          libboost-dev libgtest-dev libgmock-dev libxml2-utils openssl python3 edid-decode
          umockdev libumockdev-dev libglib2.0-dev)

fail() { echo "build.sh: $*" >&2; exit 1; }

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        fail "missing packages: ${missing[*]} (run as root to install them)"
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update || fail "apt-get update failed"
    apt-get install -y --no-install-recommends "${missing[@]}" || fail "apt-get install failed"
}

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" || fail "configuring $dir failed"
    cmake --build "$dir" || fail "building $dir failed"
}

if [ "${1:-}" != "--no-install" ]; then
    install_missing
else
    shift
fi
configure_and_build build "$@"
echo "build.sh: built into build/ (tool: build/app/Tunekit)"

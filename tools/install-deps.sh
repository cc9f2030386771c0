#!/usr/bin/env bash
# Installs the Debian packages that building and running Dolvane need, when missing.
#   tools/install-deps.sh              what building and running the programs need (./run)
#   tools/install-deps.sh --tests      that and what the tests, fuzzers, benchmarks and the
#                                      package checks need (./test)
#   tools/install-deps.sh PACKAGE...   these packages instead
set -euo pipefail

program_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl1-mesa-dev
  libx11-dev libxtst-dev libxext-dev libxi-dev libxcb-xinput-dev libxkbcommon-dev libpng-dev
  libwayland-dev libwayland-bin wayland-protocols
  libopencv-imgproc-dev
  fonts-wqy-zenhei
)
test_packages=(
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-14-dev clang-format
  xvfb xauth x11-utils x11-xkb-utils xdotool xmacro openbox cnee imagemagick xterm
  sway wtype foot
  dpkg-dev file lintian desktop-file-utils appstream scdoc man-db
)

if [ "${1:-}" = "--tests" ]; then
  packages=("${program_packages[@]}" "${test_packages[@]}")
elif [ $# -gt 0 ]; then
  packages=("$@")
else
  packages=("${program_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
# Another apt run (an unattended upgrade, say) may hold the dpkg lock: wait for it, up to
# 10 minutes, instead of failing at once.
lock_wait=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock_wait[@]}" update
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock_wait[@]}" install -y \
  --no-install-recommends "${missing[@]}"

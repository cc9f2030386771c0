#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Dolvane need, when missing.
#   tools/install-deps.sh              the packages of the Linux build and its tests
#   tools/install-deps.sh PACKAGE...   these packages instead
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl1-mesa-dev
  libx11-dev libxtst-dev libxext-dev libxi-dev libxcb-xinput-dev libxkbcommon-dev libpng-dev
  libwayland-dev libwayland-bin wayland-protocols
  libopencv-imgproc-dev
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-14-dev clang-format
  xvfb xauth x11-utils x11-xkb-utils xdotool xmacro openbox cnee imagemagick xterm
  sway wtype foot
  fonts-wqy-zenhei
  dpkg-dev file lintian desktop-file-utils appstream scdoc man-db
)

if [ $# -gt 0 ]; then
  packages=("$@")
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
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"

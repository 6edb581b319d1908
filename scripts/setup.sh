#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with. Quiet and quick
# when everything is already there; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  g++ cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # libraries
  libsqlite3-dev python3 python3-dev zlib1g-dev libzstd-dev libarchive-dev
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libspng-dev libtbb-dev
  libimgui-dev libglfw3-dev libgl-dev libgtk-3-dev
  # desktop run-time: virtual display, fonts
  xvfb xauth xdotool libgl1-mesa-dri fonts-dejavu-core fonts-dejavu-extra fonts-material-design-icons-iconfont
  # real media files for the metadata tests
  ffmpeg libimage-exiftool-perl
  # the release signing tool, for its interop test
  minisign
  # the system unpackers the archive benchmark compares against
  zstd unzip
  # localedef and the locale sources: the build makes a comma-decimal test locale from them
  locales
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Roriroz need.
# Idempotent: does nothing when every package is already installed.
set -euo pipefail

packages=(
  build-essential g++ clang cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libpcre2-dev libexpat1-dev libicu-dev libdiscid-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libclang-rt-14-dev
  nlohmann-json3-dev
  lame python3 python3-mutagen clang-format
  libdw-dev openssl
  # the Debian package and its checks (scripts/package.sh, the install tests)
  dpkg-dev file lintian desktop-file-utils appstream man-db bash-completion
  # other taggers and encoders; the CLI tests compare with them and skip without them
  id3v2 eyed3 ffmpeg kid3-cli libimage-exiftool-perl id3tool
  xvfb xauth x11-utils imagemagick fonts-dejavu-core xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

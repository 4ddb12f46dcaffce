#!/usr/bin/env bash
# Builds the Debian package roriroz_<version>_amd64.deb from a Release build with Debian's
# hardening flags, and checks it: lintian with no error, the desktop entry and the AppStream
# file valid, the manual pages free of groff warnings, and the package unpacked into a
# scratch root runs and finds its language files there.
#
#   scripts/package.sh [BUILD_FOLDER]      (default: build/package; the .deb lands there)
#   JOBS=N scripts/package.sh             (build jobs; default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=${1:-build/package}
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRORIROZ_GUI=ON \
  -DRORIROZ_TESTS=OFF -DRORIROZ_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
rm -f "$build"/roriroz*.deb "$build"/roriroz*.ddeb
(cd "$build" && cpack -G DEB >/dev/null)

version=$("$build/roriroz-cli" --version | cut -d' ' -f2)
deb="$build/roriroz_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package: $deb was not made" >&2; exit 1; }
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends

fail() { echo "package: $*" >&2; exit 1; }

# Lintian's errors fail the package; its warnings and notes are shown.
lintian --fail-on error --display-info "$deb" || fail "lintian found errors"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
root=$scratch/root

desktop-file-validate "$root/usr/share/applications/roriroz.desktop" ||
  fail "the desktop entry is not valid"
appstreamcli validate --no-net \
  "$root/usr/share/metainfo/io.github.roriroz.Roriroz.metainfo.xml" ||
  fail "the AppStream file is not valid"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
bash -n "$root/usr/share/bash-completion/completions/roriroz-cli" ||
  fail "the bash completion does not parse"

# The unpacked program runs, and takes its messages from the language files beside it in
# the scratch root: a Czech setting makes a per-file message Czech.
"$root/usr/bin/roriroz-cli" --help >/dev/null || fail "roriroz-cli --help failed"
mkdir -p "$scratch/config/Roriroz" "$scratch/music"
printf '[Global]\nTrans=cs\n' >"$scratch/config/Roriroz/roriroz.ini"
: >"$scratch/music/empty.mp3"
english=$("$root/usr/bin/roriroz-cli" rename "$scratch/music" --yes --dry-run 2>&1 || true)
czech=$(XDG_CONFIG_HOME=$scratch/config "$root/usr/bin/roriroz-cli" rename "$scratch/music" \
  --settings --yes --dry-run 2>&1 || true)
[ -n "$english" ] && [ "$english" != "$czech" ] ||
  fail "the unpacked roriroz-cli did not take its messages from $root/usr/share/roriroz/langs"
# libcurl is opened at the first request: a request to a closed port on this machine must
# fail in libcurl's words, not for want of the library.
http=$("$root/usr/bin/roriroz-cli" check-version --url http://127.0.0.1:9/ 2>&1 || true)
[[ $http == *"connect"* ]] || fail "the unpacked roriroz-cli could not use libcurl: $http"
echo "package: checked (lintian, desktop entry, AppStream, manual pages, scratch root)"

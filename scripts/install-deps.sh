#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running
# Ledgrix need. Run as root; installs only what is missing.
set -euo pipefail
packages=(
  g++ cmake make pkg-config
  libsqlite3-dev sqlite3
  libgtest-dev
  qt6-base-dev libqt6test6 fonts-liberation
  qt6-charts-dev qt6-svg-dev libqt6opengl6-dev   # the window's chart view, its SVG export (Qt6Charts needs Qt6OpenGL's CMake files)
  python3
  libboost-dev
  clang-14 libclang-rt-14-dev llvm-14   # sanitized build, libFuzzer, readable sanitizer stacks
)
missing=()
# npm fetches the DuckDB header and library (scripts/fetch-duckdb.sh); a
# machine whose Node.js already brings npm keeps it.
command -v npm >/dev/null || missing+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

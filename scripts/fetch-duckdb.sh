#!/usr/bin/env bash
# Fetches the DuckDB header and library Ledgrix builds against into
# third_party/duckdb/ (not committed), once per version:
#
#   third_party/duckdb/include/duckdb.h, duckdb_extension.h
#       from the source tarball of the npm package "duckdb"
#   third_party/duckdb/lib/libduckdb.so
#       from "@duckdb/node-bindings-linux-x64", built from the same source
#   third_party/duckdb/VERSION
#       the version stamp CMake checks
#   tests/duckdb_host/node_modules/
#       @duckdb/node-api of the same version: the DuckDB host, not Ledgrix's
#       own, that the tests load ledgrix.duckdb_extension into (versions
#       pinned by the committed package-lock.json; no package script runs)
#
# Both packages come through `npm pack`, which only downloads a tarball:
# no package script runs. Each tarball's SHA-256 is pinned below and the
# DuckDB source id is checked in both the source and the library, so a
# header never meets a library of another build. The build itself never
# touches the network: CMake only looks in third_party/duckdb/.
set -euo pipefail

DUCKDB_VERSION=1.4.4
DUCKDB_SOURCE_ID=6ddac802ff
SOURCE_PACKAGE="duckdb@${DUCKDB_VERSION}"
SOURCE_SHA256=5bb967dcbcd517670ba5f169f238fb9d6787e53752c60ebe24386169d76941ed
LIBRARY_PACKAGE="@duckdb/node-bindings-linux-x64@${DUCKDB_VERSION}-r.4"
LIBRARY_SHA256=732fac4dc6b8f198870b9c4bb6ddf13544466daca00ad28ba2f1d80de5d7aa4b
STAMP="duckdb ${DUCKDB_VERSION} ${DUCKDB_SOURCE_ID}"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${root}/third_party/duckdb"

if [ "$(uname -s)-$(uname -m)" != "Linux-x86_64" ]; then
  echo "fetch-duckdb.sh: only the linux-x64 library is fetched; build with -DLEDGRIX_DUCKDB=OFF elsewhere" >&2
  exit 1
fi
command -v npm >/dev/null || { echo "fetch-duckdb.sh: npm is needed (apt-get install npm)" >&2; exit 1; }

host="${root}/tests/duckdb_host"
host_version="$(node -p "require('${host}/node_modules/@duckdb/node-api/package.json').version" 2>/dev/null || true)"
if [ "${host_version}" != "${DUCKDB_VERSION}-r.4" ]; then
  (cd "${host}" && npm install --ignore-scripts --no-audit --no-fund --silent)
  echo "The DuckDB test host (@duckdb/node-api ${DUCKDB_VERSION}) is in ${host}/node_modules"
fi

if [ -f "${target}/VERSION" ] && [ "$(cat "${target}/VERSION")" = "${STAMP}" ] &&
   [ -f "${target}/include/duckdb.h" ] && [ -f "${target}/include/duckdb_extension.h" ] &&
   [ -f "${target}/lib/libduckdb.so" ]; then
  echo "DuckDB ${DUCKDB_VERSION} (${DUCKDB_SOURCE_ID}) is already in ${target}"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

pack() {  # package, expected sha256 -> path of the tarball
  local file
  file="$(cd "${work}" && npm pack --silent --ignore-scripts "$1" | tail -n 1)"
  echo "$2  ${work}/${file}" | sha256sum --check --quiet >&2 ||
    { echo "fetch-duckdb.sh: $1 does not have the expected SHA-256" >&2; exit 1; }
  echo "${work}/${file}"
}

source_tarball="$(pack "${SOURCE_PACKAGE}" "${SOURCE_SHA256}")"
library_tarball="$(pack "${LIBRARY_PACKAGE}" "${LIBRARY_SHA256}")"

mkdir -p "${work}/source" "${work}/library"
tar -xzf "${source_tarball}" -C "${work}/source" \
  package/src/duckdb/src/include/duckdb.h \
  package/src/duckdb/src/include/duckdb_extension.h \
  package/src/duckdb/src/function/table/version/pragma_version.cpp \
  package/LICENSE
tar -xzf "${library_tarball}" -C "${work}/library" package/libduckdb.so

grep -q "#define DUCKDB_SOURCE_ID \"${DUCKDB_SOURCE_ID}\"" \
  "${work}/source/package/src/duckdb/src/function/table/version/pragma_version.cpp" ||
  { echo "fetch-duckdb.sh: the source is not DuckDB ${DUCKDB_SOURCE_ID}" >&2; exit 1; }
grep -aq "${DUCKDB_SOURCE_ID}" "${work}/library/package/libduckdb.so" ||
  { echo "fetch-duckdb.sh: the library is not DuckDB ${DUCKDB_SOURCE_ID}" >&2; exit 1; }

rm -rf "${target}"
mkdir -p "${target}/include" "${target}/lib"
cp "${work}/source/package/src/duckdb/src/include/duckdb.h" \
   "${work}/source/package/src/duckdb/src/include/duckdb_extension.h" "${target}/include/"
cp "${work}/library/package/libduckdb.so" "${target}/lib/"
cp "${work}/source/package/LICENSE" "${target}/LICENSE"
echo "${STAMP}" > "${target}/VERSION"
echo "DuckDB ${DUCKDB_VERSION} (${DUCKDB_SOURCE_ID}) is in ${target}"

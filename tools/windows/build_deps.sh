#!/usr/bin/env bash
# Builds what the Windows programs link that Debian has no MinGW package for,
# from Debian's own sources, into a prefix that the MinGW toolchain file
# searches:
#
#   build_deps.sh PREFIX_FILE
#     Writes the prefix's path into PREFIX_FILE (for CMake to read).
#
# SQLite comes from the source package of the libsqlite3-dev installed here,
# so both builds use the same SQLite; libpsl likewise from libpsl-dev's source
# package, static, with no IDN library, its built-in list compiled from the
# publicsuffix package's list file; libqrencode from libqrencode-dev's source
# package, static, the library alone (no command-line tool, no libpng);
# GoogleTest from libgtest-dev's sources;
# nlohmann/json's headers and CMake package are copied from
# nlohmann-json3-dev. Each is cached under PARENTAL_WINDOWS_DEPS (default
# ~/.cache/parental/windows-deps) by its Debian version and the compiler's
# (libpsl also by the list's),
# so a second build costs nothing.
set -euo pipefail

die() { echo "build_deps: $*" >&2; exit 1; }
[ $# -eq 1 ] || die "usage: build_deps.sh PREFIX_FILE"
prefix_file=$1

readonly cc=x86_64-w64-mingw32-gcc-posix
readonly cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || die "$cxx not found (tools/install_deps.sh installs mingw-w64)"

version_of() { dpkg-query -W -f='${Version}' "$1"; }
compiler=$("$cxx" -dumpversion)
sqlite_version=$(version_of libsqlite3-dev)
gtest_version=$(version_of libgtest-dev)
json_version=$(version_of nlohmann-json3-dev)
psl_version=$(version_of libpsl-dev)
list_version=$(version_of publicsuffix)
qrencode_version=$(version_of libqrencode-dev)
cache=${PARENTAL_WINDOWS_DEPS:-$HOME/.cache/parental/windows-deps}
prefix=$cache/mingw-$compiler-sqlite-$sqlite_version-gtest-$gtest_version-json-$json_version
prefix=$prefix-psl-$psl_version-list-$list_version-qrencode-$qrencode_version
prefix=${prefix//[:+~]/_}
jobs=$(nproc)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# apt-get source needs deb-src entries; Debian's image has only deb ones.
ensure_source_entries() {
  if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local list=/etc/apt/sources.list.d/debian.sources
  [ -f "$list" ] || die "no $list to take the source entries from"
  sed 's/^Types: deb$/Types: deb-src/' "$list" | $sudo tee /etc/apt/sources.list.d/parental-deb-src.sources >/dev/null
  $sudo apt-get update -qq
}

build_sqlite() {
  local work=$1
  ensure_source_entries
  (cd "$work" && apt-get source -qq "sqlite3=$sqlite_version" >/dev/null) ||
    die "apt-get source sqlite3=$sqlite_version failed"
  local src
  src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'sqlite3-*' | head -n 1)
  [ -n "$src" ] || die "the sqlite3 source package did not unpack"
  mkdir -p "$work/amalgamation"
  (cd "$work/amalgamation" && "$src/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null) ||
    die "making sqlite3.c failed"
  "$cc" -O2 -DSQLITE_THREADSAFE=1 -c "$work/amalgamation/sqlite3.c" \
    -o "$work/sqlite3.o"
  mkdir -p "$prefix/include" "$prefix/lib"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/amalgamation/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
    cp "$work/amalgamation/sqlite3.h" "$prefix/include/"
}

# libpsl's two sources compiled as its build would for a MinGW target with
# no IDN library (its own punycode encoder serves) and the list built in. The
# list's file name is left out of the built-in data, so psl_latest() on
# Windows reads no file at all: any path it named would be one a standard
# user may create (C:\usr\share\...), and a list planted there would change
# which "www." prefixes are stripped.
build_psl() {
  local work=$1
  ensure_source_entries
  (cd "$work" && apt-get source -qq "libpsl=$psl_version" >/dev/null 2>&1) ||
    die "apt-get source libpsl=$psl_version failed"
  local src
  src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'libpsl-*' | head -n 1)
  [ -n "$src" ] || die "the libpsl source package did not unpack"
  local list=/usr/share/publicsuffix/public_suffix_list.dat
  [ -f "$list" ] || die "$list missing (tools/install_deps.sh installs publicsuffix)"

  local version major minor patch
  version=$(cat "$src/version.txt")
  IFS=. read -r major minor patch <<<"$version"
  mkdir -p "$work/psl/include"
  sed -e "s/@LIBPSL_VERSION@/$version/" -e "s/@LIBPSL_VERSION_MAJOR@/$major/" \
    -e "s/@LIBPSL_VERSION_MINOR@/$minor/" -e "s/@LIBPSL_VERSION_PATCH@/$patch/" \
    -e "s/@LIBPSL_VERSION_NUMBER@/$(printf '0x%02x%02x%02x' "$major" "$minor" "$patch")/" \
    "$src/include/libpsl.h.in" >"$work/psl/include/libpsl.h"
  python3 "$src/src/psl-make-dafsa" --output-format=cxx+ "$list" "$work/psl/suffixes_dafsa.h" \
    >/dev/null || die "psl-make-dafsa failed"
  sed -i 's/^static const char _psl_filename\[\] = ".*";$/static const char _psl_filename[] = "";/' \
    "$work/psl/suffixes_dafsa.h"
  grep -q '^static const char _psl_filename\[\] = "";$' "$work/psl/suffixes_dafsa.h" ||
    die "the built-in list still names its file"

  local source
  for source in psl lookup_string_in_fixed_set; do
    "$cc" -O2 -DENABLE_BUILTIN -DBUILDING_PSL -DPSL_STATIC -DPACKAGE_VERSION="\"$version\"" \
      -I"$work/psl/include" -I"$work/psl" -c "$src/src/$source.c" -o "$work/psl/$source.o" ||
      die "compiling libpsl's $source.c failed"
  done
  mkdir -p "$prefix/include" "$prefix/lib"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libpsl.a" "$work/psl/psl.o" \
    "$work/psl/lookup_string_in_fixed_set.o"
  cp "$work/psl/include/libpsl.h" "$prefix/include/"
}

# libqrencode's library sources compiled as its own build would with
# pthreads (so encoding is thread-safe) and without its test hooks. When the
# mirror lacks the package's Debian tarball, the upstream tarball that
# apt-get did fetch is used once its SHA-256 matches the signed .dsc.
build_qrencode() {
  local work=$1
  ensure_source_entries
  mkdir -p "$work/qrencode"
  (cd "$work/qrencode" && apt-get source -qq "qrencode=$qrencode_version" >/dev/null 2>&1) || true
  local src
  src=$(find "$work/qrencode" -maxdepth 1 -mindepth 1 -type d -name 'qrencode-*' | head -n 1)
  if [ -z "$src" ]; then
    local dsc orig
    dsc=$(find "$work/qrencode" -maxdepth 1 -name 'qrencode_*.dsc' | head -n 1)
    orig=$(find "$work/qrencode" -maxdepth 1 -name 'qrencode_*.orig.tar.*' | head -n 1)
    [ -n "$dsc" ] && [ -n "$orig" ] || die "apt-get source qrencode=$qrencode_version failed"
    local want
    want=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" |
      awk -v f="$(basename "$orig")" '$3 == f {print $1}')
    [ -n "$want" ] && [ "$(sha256sum "$orig" | cut -d' ' -f1)" = "$want" ] ||
      die "$(basename "$orig") does not match its .dsc"
    tar -xf "$orig" -C "$work/qrencode"
    src=$(find "$work/qrencode" -maxdepth 1 -mindepth 1 -type d -name 'qrencode-*' | head -n 1)
    [ -n "$src" ] || die "the qrencode source package did not unpack"
  fi

  local version=${qrencode_version%%-*} major minor micro
  version=${version#*:}
  IFS=. read -r major minor micro <<<"$version"
  cat >"$work/qrencode/config.h" <<CONFIG
#define HAVE_LIBPTHREAD 1
#define HAVE_STRDUP 1
#define MAJOR_VERSION $major
#define MINOR_VERSION $minor
#define MICRO_VERSION $micro
#define VERSION "$version"
#define STATIC_IN_RELEASE static
CONFIG
  local source objects=()
  for source in qrencode qrinput bitstream qrspec rsecc split mask mqrspec mmask; do
    "$cc" -O2 -DHAVE_CONFIG_H -I"$work/qrencode" -c "$src/$source.c" \
      -o "$work/qrencode/$source.o" || die "compiling libqrencode's $source.c failed"
    objects+=("$work/qrencode/$source.o")
  done
  mkdir -p "$prefix/include" "$prefix/lib"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libqrencode.a" "${objects[@]}"
  cp "$src/qrencode.h" "$prefix/include/"
}

build_gtest() {
  local work=$1
  cat >"$work/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
TOOLCHAIN
  cmake -S /usr/src/googletest -B "$work/gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/gtest" -j "$jobs" >/dev/null
  cmake --install "$work/gtest" >/dev/null
}

copy_json() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

if [ ! -f "$prefix/.complete" ]; then
  echo "Building the Windows dependencies into $prefix"
  rm -rf "$prefix"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$prefix"
  build_sqlite "$work"
  build_psl "$work"
  build_qrencode "$work"
  build_gtest "$work"
  copy_json
  touch "$prefix/.complete"
fi
mkdir -p "$(dirname "$prefix_file")"
echo "$prefix" >"$prefix_file"

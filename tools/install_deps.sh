#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, calling
# apt-get only for those that are missing. Safe to run any number of times.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make
  libsqlite3-dev sqlite3
  nlohmann-json3-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  # The engine cycle's instruction count where the kernel refuses the
  # processor's counter (tools/bench/cycle_instructions.sh).
  valgrind
  libnetfilter-queue-dev
  # The Public Suffix List, which decides when a leading "www." is stripped:
  # libpsl, and the system's list that it reads; the Windows build compiles
  # the same list into its own libpsl with libpsl's generator, in Python.
  libpsl-dev publicsuffix python3
  # HTTPS to the cloud; OpenSSL also serves the client's tests' TLS server.
  libcurl4-openssl-dev libssl-dev
  # The website filter's system tests and benchmarks.
  iptables iproute2 curl openssl iperf3
  # The local cloud: its HTTPS gateway, the JSON checks of its tests, and the
  # Java runtime of the Firestore emulator (the emulator itself is Google's
  # google-cloud-cli-firestore-emulator, not in Debian; `make test` checks it).
  libcpp-httplib-dev jq openjdk-17-jre-headless
  # clang builds every target against GCC's libstdc++ (the clang preset, part of
  # make test); for fuzzing, also its libFuzzer runtime and llvm-symbolizer for
  # readable reports.
  clang libclang-rt-14-dev llvm
  # The Windows build and its tests: the cross-compiler, Wine to run what it
  # makes, and what building SQLite from Debian's source package takes.
  mingw-w64 wine wine64 dpkg-dev tcl
  # The Windows installer (make installer), built with NSIS's makensis.
  nsis
  # (python3, listed above, also serves the loopback HTTPS servers of the
  # Windows HTTPS client's tests.)
  # The tray's QR code: libqrencode encodes it (the Windows build compiles
  # the same library from its Debian source package), zbarimg decodes it back
  # in the tests.
  libqrencode-dev zbar-tools
  # The tray on Linux: Qt 6 Widgets (its X11 platform plugin is only
  # recommended, so it is named), and the OpenGL headers Qt's CMake package
  # looks for; its system test and the demo run it under Xvfb with trayer as
  # the notification area, click with xdotool, set the desktop's DPI with
  # xprop and take screenshots with ImageMagick's import.
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core
  xvfb trayer xdotool x11-utils imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/bin/sh
# Installs the Debian packages that are missing, only those.
#   scripts/setup.sh         what the build of the programs and `make demo` need
#   scripts/setup.sh test    that and what the tests need (`make test`)
set -e
# The programs: the compiler and build tools, popt, bison and flex, and
# FLTK, which draws the assembler's windows (linked statically, with the X
# libraries it needs).
PACKAGES="build-essential cmake ninja-build libpopt-dev bison flex
  libfltk1.3-dev libxft-dev libxinerama-dev libxcursor-dev libxfixes-dev libxrender-dev libxext-dev libfontconfig-dev"
# The tests: GoogleTest; the window tests run on a virtual X display
# (xvfb), drive it with xdotool, read window hints with xprop (x11-utils)
# and take PNG screenshots with xwd (x11-apps) and netpbm; the
# differential test of the compiler takes its programs from csmith and
# compares with avr-gcc (gcc-avr, avr-libc) on simavr.
TEST_PACKAGES="libgtest-dev
  xvfb xdotool x11-utils x11-apps netpbm
  csmith gcc-avr avr-libc simavr"
case "${1:-build}" in
  build) ;;
  test) PACKAGES="$PACKAGES $TEST_PACKAGES" ;;
  *)
    echo "usage: $0 [build | test]" >&2
    exit 2
    ;;
esac
# One query for all packages: a run with nothing missing stays quick.
# shellcheck disable=SC2086
missing="$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' $PACKAGES 2>/dev/null |
  awk -v want="$PACKAGES" '
    $2 == "ii" { ok[$1] = 1 }
    END { n = split(want, w); for (i = 1; i <= n; i++) if (!(w[i] in ok)) printf " %s", w[i] }')"
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing

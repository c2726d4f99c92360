#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing.
set -e
# FLTK draws the assembler's windows (linked statically, with the X
# libraries it needs); the window tests run on a virtual X display (xvfb),
# drive it with xdotool, read window hints with xprop (x11-utils) and take
# PNG screenshots with xwd (x11-apps) and netpbm. The differential test of
# the compiler takes its programs from csmith and compares with avr-gcc
# (gcc-avr, avr-libc) on simavr.
PACKAGES="build-essential cmake ninja-build libgtest-dev libpopt-dev bison flex
  libfltk1.3-dev libxft-dev libxinerama-dev libxcursor-dev libxfixes-dev libxrender-dev libxext-dev libfontconfig-dev
  xvfb xdotool x11-utils x11-apps netpbm
  csmith gcc-avr avr-libc simavr"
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

#!/usr/bin/env bash
# Installs what building and testing every target needs, on Debian (as root,
# or through sudo). Does nothing when everything is already there.
set -euo pipefail

packages=(cmake make g++ gcc libgtest-dev libgmock-dev googletest g++-multilib g++-mingw-w64-i686
          binutils-mingw-w64-i686 wine wine32:i386 libsqlite3-dev sqlite3 clang libclang-rt-14-dev
          libbenchmark-dev
          # the guide's check against the header and the driver's texts
          python3
          # the vendor kit: the 64-bit DLL, packages, man pages, the Pascal and C# example hosts
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 dpkg-dev file unzip pkg-config help2man
          fp-compiler fp-units-rtl mono-mcs mono-runtime libmono-i18n-west4.0-cil
          # the host's front desk: its HTTP server and JSON, and the browser of its tests
          libcpp-httplib-dev nlohmann-json3-dev chromium chromium-driver)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
echo "installing: ${missing[*]}"
"${as_root[@]}" dpkg --add-architecture i386
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs the Debian packages a purpose needs (as root, or through sudo), and
# does nothing when they are all there already.
#
#   scripts/install-deps.sh [build|demo|tests ...]   (tests by default)
#   scripts/install-deps.sh --list PURPOSE           the packages, one a line
#
#   build   the driver, the simulator and the reference host (front desk included)
#   demo    what scripts/demo.sh needs: the build
#   tests   every target and every test: the build, the cross compilers and
#           Wine, the vendor kit, the fuzz targets, the browser, the packages'
#           and the fresh root's checks
set -euo pipefail

build=(cmake make g++ gcc pkg-config libsqlite3-dev
       # the host's front desk: its HTTP server (Beast on Asio, header-only), JSON, TLS
       libboost1.74-dev nlohmann-json3-dev libssl-dev
       # the host's word to systemd: ready, status, the watchdog
       libsystemd-dev
       # the accountant's Excel workbook (its pkg-config names -lz, which its
       # -dev package does not bring)
       libxlsxwriter-dev zlib1g-dev
       # the tools' man pages in the packages
       help2man
       # the chain's central PostgreSQL, through its own client library
       libpq-dev)
demo=("${build[@]}")
tests=("${build[@]}" libgtest-dev libgmock-dev googletest g++-multilib g++-mingw-w64-i686
       # the desk's tests' HTTP client
       libcpp-httplib-dev
       binutils-mingw-w64-i686 wine wine32:i386 sqlite3 clang libclang-rt-14-dev libbenchmark-dev
       # the vendor kit: the 64-bit DLL, packages, man pages, the Pascal and C# example hosts
       g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 dpkg-dev file unzip
       fp-compiler fp-units-rtl mono-mcs mono-runtime libmono-i18n-west4.0-cil
       # the zip's MSVC import libraries made and linked by LLVM's tools
       llvm lld
       # the guide's check against the header and the driver's texts
       python3
       # the browser of the front desk's tests, and the text of its printed bill
       chromium chromium-driver poppler-utils
       # the Debian packages' check and the fresh Debian root of the demo's check
       lintian mmdebstrap
       # /metrics checked by promtool; the unit by systemd-analyze
       prometheus systemd
       # the front desk's attack and HTTPS tests: raw requests and certificates
       curl openssl
       # the workbook's test reads it back as a spreadsheet would
       python3-openpyxl
       # the chain's tests: a PostgreSQL server each test starts in a folder of its own
       postgresql-15)

list=0
if [ "${1:-}" = --list ]; then list=1; shift; fi
purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=(tests)
packages=()
for purpose in "${purposes[@]}"; do
  case $purpose in
    build) packages+=("${build[@]}") ;;
    demo) packages+=("${demo[@]}") ;;
    tests) packages+=("${tests[@]}") ;;
    *) echo "install-deps: unknown purpose '$purpose' (build, demo or tests)" >&2; exit 2 ;;
  esac
done
if [ $list -eq 1 ]; then printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'; exit 0; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: not root and no sudo; install as root: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -qq || { echo "install-deps: apt-get update failed" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
     >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: could not install: ${missing[*]}" >&2
  exit 1
fi

#!/usr/bin/env bash
# The vendor kit as a vendor meets it: the packages (the three .debs
# unpacked, checked by lintian and their host started, the Windows zip
# listed) and the example hosts run against the exchange simulator: C under
# Wine with the 32-bit and the 64-bit DLL, Pascal (Free Pascal) and C# (Mono)
# with the Linux x86-64 library, their record layouts compared with the C
# header's. Needs the linux-x64 build (the simulator) and, for the Windows
# parts, the windows-i686 and windows-x64 builds. A part whose compiler or
# build is missing is skipped, saying why.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=$root/build/linux-x64
work=$root/build/kit-test
rm -rf "$work" && mkdir -p "$work"
export WINEDEBUG=-all
failed=()
skipped=()

fail() { echo "FAILED: $*"; failed+=("$1"); }
skip() { echo "skipped: $*"; skipped+=("$1"); }

if [ ! -x "$linux/bin/pbxlink-sim" ]; then
  echo "the linux-x64 build is missing (cmake --preset linux-x64 && cmake --build --preset linux-x64)"
  exit 1
fi

# --- Packages
echo "--- .deb"
# Each file in the package Debian's split puts it in: the library alone in
# libpbxlink1, what building against it needs in libpbxlink-dev, the tools
# and the service in pbxlink-station.
deb_files() {  # deb_files PACKAGE: the paths it must hold
  local doc=usr/share/doc/$1 lib=usr/lib/x86_64-linux-gnu
  echo "$doc/copyright $doc/changelog.gz"
  case $1 in
    libpbxlink1) echo "$lib/libpbxlink.so.1" ;;
    libpbxlink-dev) echo "usr/include/pbxlink/pbxlink.h $lib/libpbxlink.so $lib/cmake/pbxlink/pbxlinkConfig.cmake" \
                         "$lib/pkgconfig/pbxlink.pc $doc/docs/integrating.md $doc/examples/c-windows/host.c" ;;
    pbxlink-station)
      echo "usr/bin/pbxlink-host usr/bin/pbxlink-sim usr/bin/pbxlink-trace usr/lib/sysusers.d/pbxlink-station.conf" \
           "etc/pbxlink/pbxlink-host.conf $doc/tools/host/README.md"
      [ -f packaging/systemd/pbxlink-host.service ] && echo usr/lib/systemd/system/pbxlink-host.service
      command -v help2man >/dev/null && echo usr/share/man/man1/pbxlink-host.1.gz usr/share/man/man1/pbxlink-sim.1.gz ;;
  esac
}
rm -f "$linux"/packages/*.deb
if (cd "$root" && cpack --preset linux-x64 >"$work/cpack-deb.log" 2>&1); then
  tree=$work/deb-root
  missing=0
  debs=()
  for package in libpbxlink1 libpbxlink-dev pbxlink-station; do
    deb=$(ls "$linux"/packages/"${package}"_*_amd64.deb 2>/dev/null)
    if [ -z "$deb" ]; then echo "no package $package"; missing=1; continue; fi
    debs+=("$deb")
    dpkg-deb -x "$deb" "$work/deb-$package"
    dpkg-deb -x "$deb" "$tree"
    dpkg-deb -f "$deb" Package Version Depends | paste -sd ' '
    for f in $(deb_files "$package"); do
      [ -e "$work/deb-$package/$f" ] || [ -L "$work/deb-$package/$f" ] || { echo "not in $package: $f"; missing=1; }
    done
  done
  # The guide's relative links land on what the package installs.
  guide=$tree/usr/share/doc/libpbxlink-dev/docs/integrating.md
  for link in $(grep -o '](\.\./[^)#]*' docs/integrating.md | sed 's/^](//' | sort -u); do
    [ -e "$(dirname "$guide")/$link" ] || { echo "the installed guide's link $link leads nowhere"; missing=1; }
  done
  if command -v lintian >/dev/null; then
    echo "lintian ${debs[*]##*/}:"
    lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.txt" 2>&1
    grep -v 'running with root privileges' "$work/lintian.txt" | sed 's/^/  /'
    grep -q '^E: ' "$work/lintian.txt" && { echo "lintian reports errors"; missing=1; }
    grep -qE '^[EW]: ' "$work/lintian.txt" || echo "  no errors, no warnings"
  else
    skip lintian "lintian is not installed"
  fi
  if [ $missing -ne 0 ]; then
    fail deb "the packages"
  elif ! "$tree/usr/bin/pbxlink-host" --help >"$work/deb-help.txt" 2>&1 || ! grep -q '^Usage: pbxlink-host' "$work/deb-help.txt"; then
    fail deb "pbxlink-host --help from the .deb"
  elif ! (cd "$work" && timeout 60 "$tree/usr/bin/pbxlink-host" --duration 3 --database "$work/deb.db" --sim-calls 1 \
            </dev/null >"$work/deb-run.txt" 2>&1) || ! grep -q 'calls charged *1' "$work/deb-run.txt" ||
       ! grep -q "host: driver $tree/usr/bin/../lib/x86_64-linux-gnu/libpbxlink.so.1," "$work/deb-run.txt"; then
    # The unpacked host must find the unpacked library by itself, not the build's.
    cat "$work/deb-run.txt"
    fail deb "pbxlink-host from the .deb with its own library"
  else
    echo "the three packages hold what each should; the guide's links hold; the unpacked pbxlink-host runs"
  fi
else
  cat "$work/cpack-deb.log"; fail deb "cpack --preset linux-x64"
fi

echo "--- Windows zip"
if [ -f build/windows-i686/bin/pbxlink.dll ] && [ -f build/windows-x64/bin/pbxlink.dll ]; then
  if (cd "$root" && cpack --preset windows >"$work/cpack-zip.log" 2>&1); then
    zip=$(ls "$root"/build/windows-x64/packages/pbxlink-*-windows.zip)
    unzip -Z1 "$zip" >"$work/zip.txt"
    missing=0
    for arch in x86 x64; do
      for f in bin/pbxlink.dll lib/libpbxlink.dll.a lib/pbxlink.def include/pbxlink/pbxlink.h \
               share/doc/pbxlink/integrating.md share/doc/pbxlink/LICENSE lib/cmake/pbxlink/pbxlinkConfig.cmake; do
        grep -q "^pbxlink-[0-9.]*-windows/$arch/$f\$" "$work/zip.txt" || { echo "not in the zip: $arch/$f"; missing=1; }
      done
    done
    # Each DLL of its own width.
    (cd "$work" && unzip -q -o "$zip")
    file "$work"/pbxlink-*-windows/x86/bin/pbxlink.dll | grep -q "PE32 executable (DLL).*Intel 80386" || missing=1
    file "$work"/pbxlink-*-windows/x64/bin/pbxlink.dll | grep -q "PE32+ executable (DLL).*x86-64" || missing=1
    if [ $missing -eq 0 ]; then echo "$(basename "$zip"): $(wc -l <"$work/zip.txt") entries, both DLLs"; else fail zip "zip contents"; fi
  else
    cat "$work/cpack-zip.log"; fail zip "cpack --preset windows"
  fi
else
  skip zip "the Windows zip needs the windows-i686 and windows-x64 builds"
fi

# --- Example hosts against the simulator
sim_pid=""
start_sim() {  # start_sim NAME CALLS: the simulator on a free TCP port
  "$linux/bin/pbxlink-sim" --tcp 0 --calls "$2" --call-limit "$2" --wakeup-at-once >"$work/$1-sim.txt" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^tcp: .*:\([0-9]*\)$/\1/p' "$work/$1-sim.txt")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  return 1
}
stop_sim() { kill -TERM "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }

# What the host printed against what the exchange's ledger holds: every call
# record it was given is one the exchange sent and saw acknowledged, and the
# commands the host saw done are those the exchange acknowledged.
check_ledger() {  # check_ledger NAME CALLS
  local host=$work/$1-host.txt sim=$work/$1-sim.txt ok=1
  local calls acked
  calls=$(grep -c '^call ' "$host")
  acked=$(grep -cE '^  #[0-9]+ 00 +call .*: acknowledged' "$sim")
  [ "$calls" -eq "$2" ] && [ "$acked" -eq "$2" ] || { echo "$1: $calls calls printed, $acked acknowledged, $2 expected"; ok=0; }
  while read -r _ ext number pulses _; do
    grep -qE -- "-> <02>00 .* $ext +[0-9]+ $(printf %04d "$pulses") +$number " "$sim" ||
      { echo "$1: the exchange sent no call from $ext to $number with $pulses pulses"; ok=0; }
  done < <(grep '^call ' "$host")
  grep -q '^wake-up 40 101' "$host" && grep -qE '^  #[0-9]+ 40 +wake-up .*: acknowledged' "$sim" ||
    { echo "$1: the wake-up report"; ok=0; }
  grep -q '^done 64 101$' "$host" && grep -q 'wake-up set for 101 at 07:30, number [0-9]*: ACK' "$sim" ||
    { echo "$1: the wake-up order"; ok=0; }
  grep -q '^done 63 102$' "$host" && grep -q 'class 1 for 102, number [0-9]*: ACK' "$sim" ||
    { echo "$1: the class change"; ok=0; }
  grep -q '^protocol violations: 0$' "$sim" || { echo "$1: protocol violations"; ok=0; }
  [ $ok -eq 1 ]
}

run_example() {  # run_example NAME CALLS COMMAND...: the host against a fresh simulator
  local name=$1 calls=$2
  shift 2
  if ! start_sim "$name" "$calls"; then fail "$name" "the simulator did not start"; stop_sim; return; fi
  # Wine's console ends lines with CR LF.
  timeout 120 "$@" "$port" "$calls" 2>&1 | tr -d '\r' >"$work/$name-host.txt"
  local rc=${PIPESTATUS[0]}
  stop_sim
  if [ $rc -ne 0 ] || ! check_ledger "$name" "$calls"; then
    echo "--- $name host (exit $rc):"; cat "$work/$name-host.txt"
    echo "--- simulator:"; tail -n 25 "$work/$name-sim.txt"
    fail "$name" "the $name host against the simulator"
  else
    echo "$name: $(tail -n 1 "$work/$name-host.txt"); matches the simulator's ledger"
  fi
}

gcc -std=c99 -Wall -Wextra -Werror -I include -o "$work/layout" examples/layout/layout.c && "$work/layout" >"$work/layout-c.txt" ||
  fail layout "the C layout printer"

echo "--- C on Windows"
for arch in i686:32:windows-i686 x86_64:64:windows-x64; do
  IFS=: read -r cpu bits preset <<<"$arch"
  name=c-win$bits
  compiler=$cpu-w64-mingw32-gcc
  if ! command -v "$compiler" >/dev/null || ! command -v wine >/dev/null; then
    skip "$name" "$compiler or wine is not installed"; continue
  fi
  if [ ! -f "build/$preset/bin/pbxlink.dll" ]; then skip "$name" "the $preset build is missing"; continue; fi
  dir=$work/$name && mkdir -p "$dir"
  cp "build/$preset/bin/pbxlink.dll" "$dir/"
  if ! "$compiler" -std=c99 -O2 -Wall -Wextra -Werror -static -I include -o "$dir/host.exe" examples/c-windows/host.c -lws2_32; then
    fail "$name" "building examples/c-windows/host.c with $compiler"; continue
  fi
  # The build's own prefix, as its tests use; a 64-bit one runs the 32-bit host too.
  export WINEPREFIX=$root/build/$preset/wineprefix
  [ -f "$WINEPREFIX/system.reg" ] || WINEARCH=win64 wineboot --init >/dev/null 2>&1
  (cd "$dir" && run_example "$name" 3 wine ./host.exe)
  rc=$?
  unset WINEPREFIX
  [ $rc -eq 0 ] || failed+=("$name")
done

echo "--- Pascal"
if ! command -v fpc >/dev/null; then
  skip pascal "fpc (fp-compiler) is not installed"
else
  dir=$work/pascal && mkdir -p "$dir"
  if ! fpc -vw -Sew -FU"$dir" -FE"$dir" -Fl"$linux/bin" examples/pascal/pbxdemo.pas >"$dir/build.txt" 2>&1; then
    cat "$dir/build.txt"; fail pascal "fpc examples/pascal/pbxdemo.pas"
  else
    LD_LIBRARY_PATH=$linux/bin "$dir/pbxdemo" layout >"$work/layout-pascal.txt"
    if diff -u "$work/layout-c.txt" "$work/layout-pascal.txt"; then
      echo "pascal: $(wc -l <"$work/layout-c.txt") sizes and offsets as in the C header (x86-64)"
      LD_LIBRARY_PATH=$linux/bin run_example pascal 2 "$dir/pbxdemo"
    else
      fail pascal "the Pascal unit's layout differs from the C header's"
    fi
  fi
  # The unit for 32-bit Delphi has the 32-bit layouts: checked where an i386
  # Free Pascal compiler (Debian's fp-compiler-3.2.2:i386) and the linux-i386 build are had.
  ppc386=$(command -v ppc386 || ls /usr/lib/i386-linux-gnu/fpc/*/ppc386 2>/dev/null | head -n 1)
  if [ -z "$ppc386" ]; then
    skip pascal32 "no i386 Free Pascal compiler (ppc386, Debian's fp-compiler-3.2.2:i386); the unit's 32-bit layout is not compiled here"
  elif [ ! -e build/linux-i386/bin/libpbxlink.so ]; then
    skip pascal32 "the linux-i386 build is missing"
  else
    dir=$work/pascal32 && mkdir -p "$dir"
    units=$(dirname "$ppc386")/units/i386-linux
    gcc -m32 -std=c99 -I include -o "$work/layout32" examples/layout/layout.c && "$work/layout32" >"$work/layout-c32.txt"
    if "$ppc386" -Fu"$units/*" -FU"$dir" -FE"$dir" -Fl"$root/build/linux-i386/bin" examples/pascal/pbxdemo.pas \
         >"$dir/build.txt" 2>&1 && LD_LIBRARY_PATH=$root/build/linux-i386/bin "$dir/pbxdemo" layout >"$work/layout-pascal32.txt" &&
       diff -u "$work/layout-c32.txt" "$work/layout-pascal32.txt"; then
      echo "pascal32: sizes and offsets as in the C header (i386)"
    else
      cat "$dir/build.txt"; fail pascal32 "the Pascal unit on i386"
    fi
  fi
fi

echo "--- C#"
if ! command -v mcs >/dev/null || ! command -v mono >/dev/null; then
  skip csharp "mcs or mono (mono-mcs, mono-runtime) is not installed"
else
  dir=$work/csharp && mkdir -p "$dir"
  if ! mcs -warnaserror -out:"$dir/demo.exe" examples/csharp/PbxLink.cs examples/csharp/Demo.cs; then
    fail csharp "mcs examples/csharp"
  else
    LD_LIBRARY_PATH=$linux/bin mono "$dir/demo.exe" layout >"$work/layout-csharp.txt"
    if diff -u "$work/layout-c.txt" "$work/layout-csharp.txt"; then
      echo "csharp: $(wc -l <"$work/layout-c.txt") sizes and offsets as in the C header (x86-64)"
      LD_LIBRARY_PATH=$linux/bin run_example csharp 2 mono "$dir/demo.exe"
    else
      fail csharp "the C# declarations' layout differs from the C header's"
    fi
  fi
fi

echo "--- kit summary"
[ ${#skipped[@]} -eq 0 ] || echo "skipped: ${skipped[*]}"
if [ ${#failed[@]} -ne 0 ]; then echo "failed: ${failed[*]}"; exit 1; fi
echo "all kit checks passed"

#!/usr/bin/env bash
# The vendor kit as a vendor meets it: the packages (the three .debs
# unpacked, checked by lintian and their host started, the Windows zip listed,
# its contents and links checked) and the example hosts run against the
# exchange simulator: the C host from the zip under Wine with the 32-bit and
# the 64-bit DLL against the zip's pbxlink-sim.exe, C on Linux, Pascal (Free
# Pascal) and C# (Mono) with the Linux x86-64 library and simulator, each
# loading the library by full path from beside the program, their record
# layouts compared with the C header's. Needs the linux-x64 build (the
# simulator) and, for the Windows parts, the windows-i686 and windows-x64
# builds. A part whose compiler or build is missing is skipped, saying why.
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

# --- The packages as a Debian administrator meets them: lintian, hardening,
# descriptions, documents and manuals.
# debian_checks TREE DEB...: TREE holds the packages unpacked together.
debian_checks() {
  local tree=$1 bad=0 deb package program
  shift
  # lintian one package at a time (given several, it says nothing of them):
  # nothing at --info --pedantic beyond the overrides, each with its reason.
  if command -v lintian >/dev/null; then
    for deb in "$@"; do
      lintian --info --pedantic --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' >"$work/lintian-${deb##*/}.txt"
      if [ -s "$work/lintian-${deb##*/}.txt" ]; then
        echo "lintian --info --pedantic ${deb##*/}:"; sed 's/^/  /' "$work/lintian-${deb##*/}.txt"; bad=1
      fi
    done
    [ $bad -eq 0 ] && echo "lintian --info --pedantic: nothing beyond the overrides in packaging/debian/*/lintian-overrides"
  else
    skip lintian "lintian is not installed"
  fi
  # One synopsis each, and long descriptions indented by one space (Policy 5.6.13).
  local synopses
  synopses=$(for deb in "$@"; do dpkg-deb -f "$deb" Description | head -n 1; done | sort -u | wc -l)
  [ "$synopses" -eq $# ] || { echo "the packages share a synopsis"; bad=1; }
  for deb in "$@"; do
    if dpkg-deb -f "$deb" Description | tail -n +2 | grep -qv '^ [^ ]'; then
      echo "${deb##*/}: a long description line not indented by one space"; bad=1
    fi
  done
  # Debian's hardening in every program and the library: bound at start,
  # fortified libc calls, the stack protector.
  for program in usr/bin/pbxlink-host usr/bin/pbxlink-sim usr/bin/pbxlink-trace \
                 usr/lib/x86_64-linux-gnu/libpbxlink.so.1; do
    # Read whole first: grep -q would end the pipe early, which pipefail counts as a failure.
    local dynamic segments symbols
    dynamic=$(readelf -d "$tree/$program"); segments=$(readelf -lW "$tree/$program")
    symbols=$(readelf -sW --dyn-syms "$tree/$program")
    grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$dynamic" || { echo "$program: not bound at start (BIND_NOW)"; bad=1; }
    grep -q 'GNU_RELRO' <<<"$segments" || { echo "$program: no RELRO"; bad=1; }
    grep -qE '__[a-z_]+_chk@' <<<"$symbols" || { echo "$program: no fortified calls"; bad=1; }
    grep -q '__stack_chk_fail@' <<<"$symbols" || { echo "$program: no stack protector"; bad=1; }
  done
  [ $bad -eq 0 ] && echo "readelf: each program and the library bound at start, RELRO, fortified, stack-protected"
  # The station's documents: README.Debian, and every relative link of its
  # Markdown (the tools' READMEs to ../../docs/) landing on a file it installs.
  local doc=$tree/usr/share/doc/pbxlink-station page target links=0
  [ -f "$doc/README.Debian" ] || { echo "no README.Debian"; bad=1; }
  while IFS= read -r page; do
    while IFS= read -r target; do
      target=${target%%#*}
      case "$target" in ''|*://*|mailto:*) continue ;; esac
      links=$((links + 1))
      [ -e "$(dirname "$page")/$target" ] || { echo "${page#"$tree"/}: the link $target leads nowhere"; bad=1; }
    done < <(grep -oE '\]\([^) ]+|src="[^"]+' "$page" | sed 's/^](//; s/^src="//')
  done < <(find "$doc" -name '*.md')
  echo "the station's documents: $links links, each landing on an installed file"
  # The manuals: each program's, the settings file's, and the sections the
  # administrator looks for.
  for page in man1/pbxlink-host.1 man1/pbxlink-sim.1 man1/pbxlink-trace.1 man5/pbxlink-host.conf.5; do
    [ -f "$tree/usr/share/man/$page.gz" ] || { echo "no manual $page"; bad=1; }
  done
  local manual settings
  manual=$(zcat "$tree/usr/share/man/man1/pbxlink-host.1.gz" 2>/dev/null)
  for section in 'EXIT STATUS' FILES ENVIRONMENT 'SEE ALSO' 'COMMAND: STATUS' 'COMMAND: BILL'; do
    grep -q "^\.SH \"\?$section" <<<"$manual" || { echo "pbxlink-host(1) has no section $section"; bad=1; }
  done
  # The settings page says what --help says: each option, with its default.
  settings=$(zcat "$tree/usr/share/man/man5/pbxlink-host.conf.5.gz" 2>/dev/null)
  grep -q '^\.B baud = ' <<<"$settings" && grep -q '(default 9600)' <<<"$settings" ||
    { echo "pbxlink-host.conf(5) lacks baud or its default"; bad=1; }
  return $bad
}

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
      [ -f packaging/systemd/pbxlink-host.service ] && echo usr/lib/systemd/system/pbxlink-host.service \
                                                             usr/lib/systemd/system/pbxlink-host@.service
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
  debian_checks "$tree" "${debs[@]}" || missing=1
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
kit=""  # the unzipped zip's top folder, where the C hosts below take the DLLs and the simulator from
if [ -f build/windows-i686/bin/pbxlink.dll ] && [ -f build/windows-x64/bin/pbxlink.dll ]; then
  if (cd "$root" && cpack --preset windows >"$work/cpack-zip.log" 2>&1); then
    zip=$(ls "$root"/build/windows-x64/packages/pbxlink-*-windows.zip)
    unzip -l "$zip"
    unzip -Z1 "$zip" >"$work/zip.txt"
    top=$(basename "$zip" .zip)
    missing=0
    for f in LICENSE docs/integrating.md examples/README.md examples/c-windows/host.c \
             examples/pascal/pbxlink.pas examples/pascal/pbxdemo.pas examples/csharp/PbxLink.cs examples/csharp/Demo.cs \
             tools/sim/README.md \
             {x86,x64}/{bin/pbxlink.dll,bin/pbxlink-sim.exe,lib/libpbxlink.dll.a,lib/pbxlink.def,include/pbxlink/pbxlink.h,lib/cmake/pbxlink/pbxlinkConfig.cmake}; do
      grep -qx "$top/$f" "$work/zip.txt" || { echo "not in the zip: $f"; missing=1; }
    done
    (cd "$work" && unzip -q -o "$zip")
    kit=$work/$top
    # Each program of its own width, importing only what every Windows has.
    for arch in x86:"PE32 executable":"Intel 80386":i686 x64:"PE32+ executable":x86-64:x86_64; do
      IFS=: read -r dir format cpu tools <<<"$arch"
      file "$kit/$dir/bin/pbxlink.dll" | grep -q "$format (DLL).*$cpu" || { echo "$dir/bin/pbxlink.dll is not a $cpu DLL"; missing=1; }
      file "$kit/$dir/bin/pbxlink-sim.exe" | grep -q "$format (console).*$cpu" ||
        { echo "$dir/bin/pbxlink-sim.exe is not a $cpu console program"; missing=1; }
      imports=$("$tools-w64-mingw32-objdump" -p "$kit/$dir/bin/pbxlink-sim.exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
      echo "$dir/bin/pbxlink-sim.exe imports: $imports"
      for dll in $imports; do
        case "${dll,,}" in kernel32.dll|msvcrt.dll|ws2_32.dll|advapi32.dll|user32.dll) ;;
          *) echo "$dir/bin/pbxlink-sim.exe needs $dll, which Windows does not have"; missing=1 ;; esac
      done
    done
    # Every relative link of the guide and of the READMEs beside it resolves inside the zip.
    links=0
    while IFS= read -r page; do
      while IFS= read -r target; do
        target=${target%%#*}
        case "$target" in ''|*://*|mailto:*) continue ;; esac
        links=$((links + 1))
        [ -e "$(dirname "$page")/$target" ] || { echo "${page#"$kit"/}: the link $target does not resolve in the zip"; missing=1; }
      done < <(grep -oE '\]\([^) ]+' "$page" | sed 's/^](//'; sed -nE 's/^ {0,3}\[[^]]+\]: +([^ ]+).*/\1/p' "$page")
    done < <(find "$kit" -name '*.md')
    echo "links of the guide and the READMEs in the zip: $links, each resolving inside it"
    if [ $missing -eq 0 ]; then echo "$(basename "$zip"): $(wc -l <"$work/zip.txt") entries, both widths complete"; else fail zip "zip contents"; fi
  else
    cat "$work/cpack-zip.log"; fail zip "cpack --preset windows"
  fi
else
  skip zip "the Windows zip needs the windows-i686 and windows-x64 builds"
fi

# --- The zip alone: what a vendor with nothing but the zip meets. Unpacked
# into an empty folder, every path and command its documents name must be in
# it, and the example must build from README.txt's own lines, run as given
# from the zip's root.
alone=""  # the unpacked zip whose README-built hosts the runs below use
if [ -n "$kit" ]; then
  echo "--- The zip alone"
  alone_dir=$work/alone
  rm -rf "$alone_dir" && mkdir -p "$alone_dir"
  (cd "$alone_dir" && unzip -q "$zip")
  alone=$alone_dir/$(basename "$zip" .zip)
  python3 tests/kit/zip_documents.py "$alone" || fail zip-documents "paths and commands of the zip's documents"
  built=0
  while IFS= read -r line; do
    command -v "${line%% *}" >/dev/null || { skip "zip-build" "${line%% *} is not installed"; continue; }
    echo "  $line"
    (cd "$alone" && eval "$line") || { fail zip-build "README.txt's line: $line"; continue; }
    built=$((built + 1))
  done < <(sed -n 's/^  \(i686-w64-mingw32-gcc .*\|x86_64-w64-mingw32-gcc .*\)$/\1/p' "$alone/README.txt")
  for arch in x86:"PE32 executable":"Intel 80386" x64:"PE32+ executable":x86-64; do
    IFS=: read -r dir format cpu <<<"$arch"
    file "$alone/$dir/bin/host.exe" | grep -q "$format (console).*$cpu" ||
      { fail zip-build "$dir/bin/host.exe from README.txt's line is not a $cpu program"; alone=""; }
  done
  [ -n "$alone" ] && echo "README.txt's MinGW lines: $built, run from the zip's root; x86/bin/host.exe and x64/bin/host.exe built"
  # README.txt's CMake lines as given, cross-compiling: the toolchain is the
  # one thing a Windows desk would not need named.
  if [ -n "$alone" ] && command -v x86_64-w64-mingw32-gcc >/dev/null; then
    cmake_ok=1
    while IFS= read -r line; do
      line=${line//%CD%/$alone}
      case $line in "cmake -S "*) line="$line -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc" ;; esac
      (cd "$alone" && eval "$line") >"$work/zip-cmake.log" 2>&1 || { cat "$work/zip-cmake.log"; cmake_ok=0; }
    done < <(sed -n 's/^  \(cmake .*\)$/\1/p' "$alone/README.txt")
    if [ $cmake_ok -eq 1 ] && file "$alone/build64/host.exe" | grep -q 'PE32+ executable (console).*x86-64' &&
       [ -f "$alone/build64/pbxlink.dll" ]; then
      echo "README.txt's CMake lines: build64/host.exe built with pbxlink.dll beside it (find_package(pbxlink) from x64/)"
    else
      fail zip-build "README.txt's CMake lines"
    fi
  fi
  # The MSVC import library by LLVM's tools, where Debian has them: the
  # README's llvm-dlltool lines, and the library names Run for pbxlink.dll.
  if [ -n "$alone" ] && command -v llvm-dlltool >/dev/null && command -v llvm-nm >/dev/null; then
    while IFS= read -r line; do
      (cd "$alone" && eval "$line") || fail zip-build "README.txt's line: $line"
    done < <(sed -n 's/^  \(llvm-dlltool .*\)$/\1/p' "$alone/README.txt")
    for dir in x86 x64; do
      llvm-nm "$alone/$dir/lib/pbxlink.lib" 2>/dev/null | grep -qE ' T _?Run$' ||
        fail zip-build "$dir/lib/pbxlink.lib from llvm-dlltool has no Run"
    done
    echo "README.txt's llvm-dlltool lines: x86/lib/pbxlink.lib and x64/lib/pbxlink.lib export Run (lib.exe and cl are not tried here)"
    # lld-link resolves Run through each, as MSVC's linker would: a probe
    # without the C runtime (there is no Windows SDK here), only linked.
    if command -v clang >/dev/null && command -v lld-link >/dev/null; then
      printf '__declspec(dllimport) int __cdecl Run(void *host);\nint __cdecl mainCRTStartup(void) { return Run(0); }\n' \
        >"$work/msvc-probe.c"
      for arch in x86_64:x64:x64 i686:x86:x86; do
        IFS=: read -r cpu dir machine <<<"$arch"
        if clang --target="$cpu-pc-windows-msvc" -c "$work/msvc-probe.c" -o "$work/msvc-probe-$dir.obj" &&
           lld-link /nologo /machine:"$machine" /subsystem:console /nodefaultlib /entry:mainCRTStartup \
             /out:"$work/msvc-probe-$dir.exe" "$work/msvc-probe-$dir.obj" "$alone/$dir/lib/pbxlink.lib" &&
           "$cpu-w64-mingw32-objdump" -p "$work/msvc-probe-$dir.exe" | grep -q 'DLL Name: pbxlink.dll'; then
          echo "lld-link: a $dir program linked with $dir/lib/pbxlink.lib imports Run from pbxlink.dll"
        else
          fail zip-build "lld-link with $dir/lib/pbxlink.lib"
        fi
      done
    fi
  fi
fi

# --- Example hosts against the simulator
sim=("$linux/bin/pbxlink-sim")  # the simulator the next run starts, and the signal that ends it
sim_stop=TERM
sim_pid=""
start_sim() {  # start_sim NAME CALLS: the simulator on a free TCP port
  "${sim[@]}" --tcp 0 --calls "$2" --call-limit "$2" --wakeup-at-once >"$work/$1-sim.txt" 2>&1 &
  sim_pid=$!
  # Wine's first start in a prefix takes some seconds.
  for _ in $(seq 300); do
    port=$(sed -n 's/^tcp: .*:\([0-9]*\)\r\{0,1\}$/\1/p' "$work/$1-sim.txt")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  return 1
}
stop_sim() {  # stop_sim NAME
  kill -"$sim_stop" "$sim_pid" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
  # One that does not end prints no ledger, which the check then misses.
  kill -0 "$sim_pid" 2>/dev/null && { echo "the simulator did not end on SIG$sim_stop"; kill -KILL "$sim_pid"; }
  wait "$sim_pid" 2>/dev/null
  sed -i 's/\r$//' "$work/$1-sim.txt"  # a Windows program's CR LF
}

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
  if ! start_sim "$name" "$calls"; then fail "$name" "the simulator did not start"; stop_sim "$name"; return; fi
  # Wine's console ends lines with CR LF.
  timeout 120 "$@" "$port" "$calls" 2>&1 | tr -d '\r' >"$work/$name-host.txt"
  local rc=${PIPESTATUS[0]}
  stop_sim "$name"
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

echo "--- C on Windows, against pbxlink-sim.exe"
# As a vendor on a Windows desk: the example, the header, the DLL and the
# simulator all from the unzipped zip, both sides under Wine.
for arch in x86:i686:32:windows-i686 x64:x86_64:64:windows-x64; do
  IFS=: read -r dir cpu bits preset <<<"$arch"
  name=c-win$bits
  compiler=$cpu-w64-mingw32-gcc
  if ! command -v "$compiler" >/dev/null || ! command -v wine >/dev/null; then
    skip "$name" "$compiler or wine is not installed"; continue
  fi
  if [ -z "$kit" ]; then skip "$name" "the Windows zip is missing"; continue; fi
  out=$work/$name && mkdir -p "$out"
  cp "$kit/$dir/bin/pbxlink.dll" "$out/"
  if ! "$compiler" -std=c99 -O2 -Wall -Wextra -Werror -static -I "$kit/$dir/include" -o "$out/host.exe" \
       "$kit/examples/c-windows/host.c" -lws2_32; then
    fail "$name" "building examples/c-windows/host.c of the zip with $compiler"; continue
  fi
  # The build's own prefix, as its tests use; a 64-bit one runs the 32-bit programs too.
  export WINEPREFIX=$root/build/$preset/wineprefix
  [ -f "$WINEPREFIX/system.reg" ] || WINEARCH=win64 wineboot --init >/dev/null 2>&1
  # Wine gives the program a Ctrl-C. Its 32-bit loader would start a 64-bit
  # program through start.exe, which does not pass the signal on.
  loader=wine
  [ "$bits" = 64 ] && [ -x /usr/lib/wine/wine64 ] && loader=/usr/lib/wine/wine64
  sim=("$loader" "$kit/$dir/bin/pbxlink-sim.exe")
  sim_stop=INT
  (cd "$out" && run_example "$name" 3 wine ./host.exe)
  rc=$?
  [ $rc -eq 0 ] && sed -n '/^=== exchange ledger ===$/,$p' "$work/$name-sim.txt"
  sim=("$linux/bin/pbxlink-sim")
  sim_stop=TERM
  unset WINEPREFIX
  [ $rc -eq 0 ] || failed+=("$name")
done

# --- C on Linux: the library by full path, Run on a thread, the report ACK held
# back until stored; against the x86-64 library, and the i386 one where built.
echo "--- C on Linux"
for arch in 64:linux-x64: 32:linux-i386:-m32; do
  IFS=: read -r bits preset flag <<<"$arch"
  name=c-linux$bits
  if [ ! -e "build/$preset/bin/libpbxlink.so.1" ]; then skip "$name" "the $preset build is missing"; continue; fi
  dir=$work/$name && mkdir -p "$dir"
  cp "build/$preset/bin/libpbxlink.so.1" "$dir/"
  # shellcheck disable=SC2086  # $flag is empty or one word
  if ! gcc $flag -std=c11 -O2 -Wall -Wextra -Werror -pedantic -I include -o "$dir/host" examples/c-linux/host.c -ldl -lpthread -lm; then
    fail "$name" "building examples/c-linux/host.c ${flag:-for x86-64}"; continue
  fi
  run_example "$name" 3 "$dir/host" --store "$dir/store.csv"
done

echo "--- Pascal"
if ! command -v fpc >/dev/null; then
  skip pascal "fpc (fp-compiler) is not installed"
else
  dir=$work/pascal && mkdir -p "$dir/static"
  # The demo loads the library from beside itself; nothing links it to the library.
  cp "$linux/bin/libpbxlink.so.1" "$dir/"
  if ! fpc -vw -Sew -FU"$dir" -FE"$dir" examples/pascal/pbxdemo.pas >"$dir/build.txt" 2>&1; then
    cat "$dir/build.txt"; fail pascal "fpc examples/pascal/pbxdemo.pas"
  elif ! fpc -vw -Sew -dPBXLINK_STATIC -FU"$dir/static" -FE"$dir/static" examples/pascal/pbxlink.pas >"$dir/static/build.txt" 2>&1; then
    cat "$dir/static/build.txt"; fail pascal "fpc -dPBXLINK_STATIC examples/pascal/pbxlink.pas"
  else
    "$dir/pbxdemo" layout >"$work/layout-pascal.txt"
    if diff -u "$work/layout-c.txt" "$work/layout-pascal.txt"; then
      echo "pascal: $(wc -l <"$work/layout-c.txt") sizes and offsets as in the C header (x86-64)"
      run_example pascal 2 "$dir/pbxdemo" --store "$dir/store.csv"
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
  cp "$linux/bin/libpbxlink.so.1" "$dir/"
  if ! mcs -warnaserror -out:"$dir/demo.exe" examples/csharp/PbxLink.cs examples/csharp/Demo.cs; then
    fail csharp "mcs examples/csharp"
  else
    mono "$dir/demo.exe" layout >"$work/layout-csharp.txt"
    if diff -u "$work/layout-c.txt" "$work/layout-csharp.txt"; then
      echo "csharp: $(wc -l <"$work/layout-c.txt") sizes and offsets as in the C header (x86-64)"
      # Collections forced inside the callbacks: the binding's delegates must survive them.
      run_example csharp 2 mono "$dir/demo.exe" collect --store "$dir/store.csv"
      # An exception thrown in the store: "Nothing lost" below (csharp-throw).
    else
      fail csharp "the C# declarations' layout differs from the C header's"
    fi
  fi
fi

# --- Nothing lost: every example and width once killed inside a report
# callback and once with a store that fails, then run again; the host's store
# checked against the simulator's ledger (pbxlink-sim check-store), and every
# run's end without a fault line in the log.
safe_run() {  # safe_run NAME FAULT AGAIN SIM... -- HOST...: FAULT the host's first words (--crash-at 2, ...)
  local name=$1 fault=$2 again=$3
  shift 3
  local simulator=()
  while [ "$1" != -- ]; do simulator+=("$1"); shift; done
  shift
  local dir=$work/safe-$name rc1 rc2 checked
  rm -rf "$dir" && mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    "${simulator[@]}" --tcp 0 --calls 3 --call-limit 3 --wakeup-at-once --ledger ledger.csv >sim.txt 2>&1 &
    pid=$!
    port=""
    for _ in $(seq 300); do
      port=$(sed -n 's/^tcp: .*:\([0-9]*\)\r\{0,1\}$/\1/p' sim.txt)
      [ -n "$port" ] && break
      sleep 0.1
    done
    if [ -z "$port" ]; then kill "$pid"; echo "$name: the simulator did not start"; exit 1; fi
    # shellcheck disable=SC2086  # FAULT is words
    (timeout 120 "$@" $fault --store store.csv "$port" 3 >first.txt 2>&1) 2>/dev/null  # the shell's word on the kill
    rc1=$?
    timeout 120 "$@" --store store.csv "$port" "$again" >again.txt 2>&1
    rc2=$?
    kill -"${simulator_stop:-TERM}" "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { echo "$name: the simulator did not end"; kill -KILL "$pid"; }
    wait "$pid" 2>/dev/null
    sed -i 's/\r$//' sim.txt first.txt again.txt
    "$linux/bin/pbxlink-sim" check-store --ledger ledger.csv --store store.csv >check.txt 2>&1
    checked=$?
    local what
    case $fault in
      *crash-at*) what="killed at report ${fault##* } (exit $rc1)"; grep -q "^crash at report" first.txt || rc1=0 ;;
      *) what="store refused (exit $rc1)"; grep -q "^a report was not stored" first.txt || rc1=0 ;;
    esac
    local cut
    cut=$(grep -o 'report #[0-9]* cut off' sim.txt | head -n 1)
    if [ "$rc1" -ne 0 ] && [ "$rc2" -eq 0 ] && [ $checked -eq 0 ] && [ -n "$cut" ] &&
       ! grep -q 'Neuspjelo' first.txt again.txt && grep -q '^protocol violations: 0$' sim.txt; then
      echo "$name: $what; the exchange's $cut; run again, $(grep -c '^call ' again.txt) calls stored;" \
           "ledger vs store: $(tail -n 3 check.txt | paste -sd ',' | sed 's/,/, /g'); stops quiet, no fault line"
    else
      echo "--- $name first run (exit $rc1):"; cat first.txt
      echo "--- $name again (exit $rc2):"; cat again.txt
      echo "--- check-store (exit $checked):"; cat check.txt
      echo "--- simulator:"; tail -n 30 sim.txt
      exit 1
    fi
  ) || fail "safe-$name" "nothing lost across a fault of the $name host"
}

echo "--- Nothing lost: a kill and a refused store, the ledger against the store"
if [ -n "$alone" ] && command -v wine >/dev/null; then
  for arch in x86:32:windows-i686 x64:64:windows-x64; do
    IFS=: read -r dir bits preset <<<"$arch"
    export WINEPREFIX=$root/build/$preset/wineprefix
    [ -f "$WINEPREFIX/system.reg" ] || WINEARCH=win64 wineboot --init >/dev/null 2>&1
    loader=wine
    [ "$bits" = 64 ] && [ -x /usr/lib/wine/wine64 ] && loader=/usr/lib/wine/wine64
    simulator_stop=INT
    # The host README.txt's own lines built, against the zip's simulator.
    safe_run "c-win$bits-crash" "--crash-at 2" 2 "$loader" "$alone/$dir/bin/pbxlink-sim.exe" -- wine "$alone/$dir/bin/host.exe"
    safe_run "c-win$bits-refuse" "--refuse 1" 3 "$loader" "$alone/$dir/bin/pbxlink-sim.exe" -- wine "$alone/$dir/bin/host.exe"
    unset WINEPREFIX simulator_stop
  done
else
  skip safe-c-win "the Windows runs need the zip's README build and wine"
fi
for bits in 64 32; do
  if [ -x "$work/c-linux$bits/host" ]; then
    safe_run "c-linux$bits-crash" "--crash-at 2" 2 "$linux/bin/pbxlink-sim" -- "$work/c-linux$bits/host"
    safe_run "c-linux$bits-refuse" "--refuse 1" 3 "$linux/bin/pbxlink-sim" -- "$work/c-linux$bits/host"
  fi
done
if [ -x "$work/csharp/demo.exe" ]; then
  safe_run csharp-crash "--crash-at 2" 2 "$linux/bin/pbxlink-sim" -- mono "$work/csharp/demo.exe"
  safe_run csharp-refuse "--refuse 1" 3 "$linux/bin/pbxlink-sim" -- mono "$work/csharp/demo.exe"
  safe_run csharp-throw "throw" 3 "$linux/bin/pbxlink-sim" -- mono "$work/csharp/demo.exe"
else
  skip safe-csharp "the C# example was not built"
fi
if [ -x "$work/pascal/pbxdemo" ]; then
  safe_run pascal-crash "--crash-at 2" 2 "$linux/bin/pbxlink-sim" -- "$work/pascal/pbxdemo"
  safe_run pascal-refuse "--refuse 1" 3 "$linux/bin/pbxlink-sim" -- "$work/pascal/pbxdemo"
else
  skip safe-pascal "the Pascal example was not built"
fi

# --- Two links, two traces: one process per link, each host.exe with its
# DLL in a folder of its own, both at once with the trace on; each day's
# file beside its program holds its own link, read back whole.
echo "--- Two links, two traces"
if [ -n "$alone" ] && command -v wine >/dev/null; then
  export WINEPREFIX=$root/build/windows-x64/wineprefix
  pids=()
  for link in 1 2; do
    dir=$work/two-links/link$link
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$alone/x64/bin/host.exe" "$alone/x64/bin/pbxlink.dll" "$dir/"
    "$linux/bin/pbxlink-sim" --tcp 0 --calls 3 --call-limit 3 --wakeup-at-once --seed "$link" >"$dir/sim.txt" 2>&1 &
    pids+=($!)
  done
  for link in 1 2; do
    dir=$work/two-links/link$link
    for _ in $(seq 50); do grep -q '^tcp: ' "$dir/sim.txt" && break; sleep 0.1; done
    port=$(sed -n 's/^tcp: .*:\([0-9]*\)$/\1/p' "$dir/sim.txt")
    (cd "$dir" && timeout 120 wine ./host.exe --trace 1 --store store.csv "$port" 3 >host.txt 2>&1) &
    pids+=($!)
  done
  wait "${pids[2]}" "${pids[3]}"
  kill -TERM "${pids[0]}" "${pids[1]}"; wait "${pids[0]}" "${pids[1]}" 2>/dev/null
  unset WINEPREFIX
  ok=1
  for link in 1 2; do
    dir=$work/two-links/link$link
    trace=$(ls "$dir"/PKT_*.TXT 2>/dev/null | head -n 1)
    if [ -z "$trace" ]; then echo "link $link: no trace beside its host.exe"; ok=0; continue; fi
    "$linux/bin/pbxlink-trace" --csv "$trace" >"$dir/trace.csv" 2>"$dir/trace-errors.txt"
    calls=$(($(wc -l <"$dir/trace.csv") - 1))
    # Each trace holds its own link's calls, the numbers its host stored.
    for number in $(sed -n 's/^call [^ ]* \([^ ]*\) .*/\1/p' "$dir/host.txt" | tr -d '\r'); do
      grep -q "$number" "$dir/trace.csv" || { echo "link $link: call to $number is not in its trace"; ok=0; }
    done
    other=$((3 - link))
    for number in $(sed -n 's/^call [^ ]* \([^ ]*\) .*/\1/p' "$work/two-links/link$other/host.txt" | tr -d '\r'); do
      grep -q "$number" "$dir/trace.csv" && { echo "link $link: its trace holds link $other's call to $number"; ok=0; }
    done
    echo "link $link: $(basename "$trace") beside link$link/host.exe: $calls call records read back, $(grep -c '^call ' "$dir/host.txt") stored"
    [ "$calls" -eq 3 ] || ok=0
  done
  [ $ok -eq 1 ] || fail two-links "two links traced at once"
else
  skip two-links "needs the zip's README build and wine"
fi

echo "--- kit summary"
[ ${#skipped[@]} -eq 0 ] || echo "skipped: ${skipped[*]}"
if [ ${#failed[@]} -ne 0 ]; then echo "failed: ${failed[*]}"; exit 1; fi
echo "all kit checks passed"

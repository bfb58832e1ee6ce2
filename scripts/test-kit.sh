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
  if ! gcc $flag -std=c11 -O2 -Wall -Wextra -Werror -pedantic -I include -o "$dir/host" examples/c-linux/host.c -ldl -lpthread; then
    fail "$name" "building examples/c-linux/host.c ${flag:-for x86-64}"; continue
  fi
  run_example "$name" 3 "$dir/host"
  [ "$bits" = 64 ] || continue
  # A report whose store fails is not acknowledged (its ACK was held back), so
  # the exchange keeps it and the next run stores it.
  name=c-linux-refuse
  if ! start_sim "$name" 2; then stop_sim "$name"; fail "$name" "the simulator did not start"; continue; fi
  timeout 120 "$dir/host" refuse "$port" 2 >"$work/$name-first.txt" 2>&1
  rc=$?
  timeout 120 "$dir/host" "$port" 2 >"$work/$name-host.txt" 2>&1
  rc2=$?
  stop_sim "$name"
  if [ $rc -eq 1 ] && grep -q '^a report was not stored' "$work/$name-first.txt" && ! grep -q '^call ' "$work/$name-first.txt" &&
     grep -q 'report #1 cut off' "$work/$name-sim.txt" && [ $rc2 -eq 0 ] && check_ledger "$name" 2; then
    echo "$name: the report not stored was not acknowledged; the next run stored it"
  else
    echo "--- first host (exit $rc):"; cat "$work/$name-first.txt"
    echo "--- second host (exit $rc2):"; cat "$work/$name-host.txt"
    echo "--- simulator:"; tail -n 25 "$work/$name-sim.txt"
    fail "$name" "a report refused by the store, then the next run"
  fi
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
      run_example pascal 2 "$dir/pbxdemo"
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
      run_example csharp 2 mono "$dir/demo.exe" collect
      # An exception thrown in a callback ends the run cleanly, kept in Fault,
      # instead of crossing into the driver.
      if start_sim csharp-throw 2; then
        timeout 120 mono "$dir/demo.exe" throw "$port" 2 >"$work/csharp-throw-host.txt" 2>&1
        rc=$?
        stop_sim csharp-throw
        if [ $rc -eq 1 ] && grep -q '^a callback failed: System.InvalidOperationException: thrown in ReportCall' "$work/csharp-throw-host.txt" &&
           grep -q '^run ended: 0 calls' "$work/csharp-throw-host.txt"; then
          echo "csharp: an exception thrown in ReportCall ended the run cleanly"
        else
          echo "--- csharp host (exit $rc):"; cat "$work/csharp-throw-host.txt"
          fail csharp "an exception in a C# callback"
        fi
      else
        stop_sim csharp-throw; fail csharp "the simulator did not start"
      fi
    else
      fail csharp "the C# declarations' layout differs from the C header's"
    fi
  fi
fi

echo "--- kit summary"
[ ${#skipped[@]} -eq 0 ] || echo "skipped: ${skipped[*]}"
if [ ${#failed[@]} -ne 0 ]; then echo "failed: ${failed[*]}"; exit 1; fi
echo "all kit checks passed"

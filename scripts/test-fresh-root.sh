#!/usr/bin/env bash
# A new machine's first contact, in a fresh Debian 12 root: the README's demo
# (scripts/demo.sh in a clone of this checkout's commit, installing what it
# lacks, and stopping at once, saying so, where it cannot) and the three
# packages as a Debian administrator meets them: lintian at --info
# --pedantic; installed, the service's user and directories there, the
# station and an instance enabled, the README's token and certificate
# recipe followed, pbxlink-host run as its unit runs it (user, groups, umask,
# no privileges) with the packaged settings, a refused token ending with the
# status the unit does not restart; removed and reinstalled (still enabled),
# purged (user, group and data kept) and purged with PBXLINK_PURGE_DATA=yes,
# and nothing of them left. Each check gets its own copy of the root, so
# none sees what another installed.
#
# The root holds what a new machine of this kind has and nothing that this
# project installs. It is built once with mmdebstrap from Debian's registry
# and kept in build/fresh-root/bookworm.tar. Needs root, mounts and the
# network; without root or mounts it says why and skips (status 77).
#
#   scripts/test-fresh-root.sh [demo] [demo-without-registry] [packages]   (all by default)
#   PBXLINK_PACKAGES_DIR  where the .debs are (default build/linux-x64/packages;
#                         made with cpack --preset linux-x64 when missing)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=$root/build/fresh-root
tarball=$cache/bookworm.tar
checks=("$@")
[ ${#checks[@]} -eq 0 ] && checks=(demo demo-without-registry packages)

skip() { echo "skipped: the fresh root: $*"; exit 77; }

# The mounts live in a mount namespace of their own: a killed run leaves none
# behind on the machine, and nothing mounted here reaches the machine's /dev.
if [ -z "${PBXLINK_FRESH_ROOT_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "it needs root (chroot and mounts); run as root"
  command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/install-deps.sh tests)"
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here (no mount rights)"
  PBXLINK_FRESH_ROOT_NAMESPACE=1 exec unshare --mount --propagation private "$0" "${checks[@]}"
fi
probe=$(mktemp -d)
if ! mount -t tmpfs none "$probe" 2>/dev/null; then rmdir "$probe"; skip "mount is refused here"; fi
umount "$probe"; rmdir "$probe"

# What a new machine of this kind has: Debian 12 with the compilers, cmake,
# googletest, benchmark, SQLite, git and the registry's certificates, and
# systemd, man-db and logrotate as a standard server has them (systemd is
# not running in the root: its helpers work offline there).
machine=(g++ gcc make cmake libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev sqlite3 git
         ca-certificates systemd man-db logrotate)
sources=("deb http://deb.debian.org/debian bookworm main"
         "deb http://deb.debian.org/debian bookworm-updates main"
         "deb http://deb.debian.org/debian-security bookworm-security main")
if [ ! -f "$tarball" ] || [ "$(cat "$tarball.packages" 2>/dev/null)" != "${machine[*]}" ]; then
  echo "--- building the fresh root: mmdebstrap bookworm with ${machine[*]}"
  mkdir -p "$cache"
  started=$SECONDS
  if ! mmdebstrap --include="$(IFS=,; echo "${machine[*]}")" bookworm "$cache/bookworm.new.tar" "${sources[@]}" \
       >"$cache/mmdebstrap.log" 2>&1; then
    tail -n 30 "$cache/mmdebstrap.log"
    rm -f "$cache/bookworm.new.tar"
    echo "FAILED: mmdebstrap could not build the fresh root (log: $cache/mmdebstrap.log)"
    exit 1
  fi
  mv "$cache/bookworm.new.tar" "$tarball"
  echo "${machine[*]}" >"$tarball.packages"
  echo "built in $((SECONDS - started)) s, kept in ${tarball#"$root"/}"
fi

dir=""
mounted=()
release_root() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null; done
  mounted=()
  [ -n "$dir" ] && rm -rf --one-file-system "$dir"
  dir=""
}
trap release_root EXIT
trap 'exit 130' INT TERM

# new_root NAME: a fresh copy of the root in $dir, with /proc, /sys, /dev,
# /dev/pts, /dev/shm and the machine's name servers.
new_root() {
  release_root
  dir=$cache/$1
  rm -rf --one-file-system "$dir" && mkdir -p "$dir"
  tar -xpf "$tarball" --numeric-owner -C "$dir" || return 1
  mount -t proc proc "$dir/proc" && mounted+=("$dir/proc") || return 1
  mount -t sysfs sysfs "$dir/sys" && mounted+=("$dir/sys") || return 1
  mount --bind /dev "$dir/dev" && mounted+=("$dir/dev") || return 1
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$dir/dev/pts" && mounted+=("$dir/dev/pts") || return 1
  mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm" && mounted+=("$dir/dev/shm") || return 1
  rm -f "$dir/etc/resolv.conf" && cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
}

# in_root COMMAND: a login-like shell as root in the copy, with none of this
# machine's environment.
in_root() {
  env -i HOME=/root TERM=dumb LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive chroot "$dir" /bin/bash -c "$1"
}

failed=()
fail() { echo "FAILED: $*"; failed+=("$1"); }

demo_check() {
  echo "--- the demo in a fresh root"
  local started=$SECONDS out
  new_root demo || { fail demo "the fresh root could not be set up"; return; }
  local commit
  commit=$(git rev-parse HEAD)
  git diff --quiet HEAD || echo "(the clone holds commit ${commit:0:12}; changes not committed are not in it)"
  git clone -q --no-checkout "$root" "$dir/root/pbxlink" && git -C "$dir/root/pbxlink" checkout -q --detach "$commit" ||
    { fail demo "cloning the checkout into the root"; return; }
  out=$cache/demo.txt
  in_root 'cd /root/pbxlink && BUILD_JOBS=8 SECONDS_TO_RUN=20 scripts/demo.sh' </dev/null >"$out" 2>&1
  local rc=$?
  local ok=1
  [ $rc -eq 0 ] || { echo "scripts/demo.sh ended with status $rc"; ok=0; }
  grep -q '^installing: ' "$out" || { echo "the demo installed nothing: the root was not fresh"; ok=0; }
  grep -qE 'host: front desk at http://127\.0\.0\.1:[0-9]+/' "$out" || { echo "no front desk address"; ok=0; }
  grep -qE '^ *calls charged +[1-9]' "$out" || { echo "no call charged"; ok=0; }
  [ "$(sed -n '/the call records for billing, as CSV/,$p' "$out" | grep -c '^"\?[0-9]')" -ge 1 ] ||
    { echo "no call record in the CSV export"; ok=0; }
  if [ $ok -eq 1 ]; then
    sed -n 's/^\(installing: .*\)/  \1/p; s/.*\(host: front desk at .*\)/  \1/p; s/^ *\(calls charged .*\)/  \1/p' "$out"
    echo "the demo works on a new machine: passed in $((SECONDS - started)) s (fresh root, packages, build, run)"
  else
    tail -n 40 "$out"
    fail demo "scripts/demo.sh in a fresh root (after $((SECONDS - started)) s; log: ${out#"$root"/})"
  fi
}

# Without the registry the demo stops before building, naming what it lacks.
demo_without_registry_check() {
  echo "--- the demo in a fresh root that cannot reach the registry"
  local started=$SECONDS out=$cache/demo-without-registry.txt
  new_root demo-without-registry || { fail demo-without-registry "the fresh root could not be set up"; return; }
  git clone -q --no-checkout "$root" "$dir/root/pbxlink" &&
    git -C "$dir/root/pbxlink" checkout -q --detach "$(git rev-parse HEAD)" ||
    { fail demo-without-registry "cloning the checkout into the root"; return; }
  rm -f "$dir/etc/apt/sources.list" "$dir"/etc/apt/sources.list.d/*
  in_root 'cd /root/pbxlink && scripts/demo.sh' </dev/null >"$out" 2>&1
  local rc=$?
  if [ $rc -eq 1 ] && grep -q '^demo: the packages it needs could not be installed; as root: apt-get install .*libboost1.74-dev' "$out" &&
     ! grep -q '^demo: building' "$out"; then
    sed -n 's/^\(demo: .*\)/  \1/p' "$out"
    echo "the demo stops at once, saying what to install: passed in $((SECONDS - started)) s"
  else
    cat "$out"
    fail demo-without-registry "scripts/demo.sh without the registry ended with status $rc"
  fi
}

# A listing of the root's files, less what apt, dpkg and logging keep for
# themselves and the account files' backups.
root_files() {
  in_root 'find / -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \
             -o -path /tmp -o -path /root -o -path /run \) -prune -o -print |
             grep -vE "^/etc/(passwd|group|shadow|gshadow|subuid|subgid)-$" | sort'
}

# The README's token and certificate recipe, taken from the README itself:
# the commands of its block in "The desk with a token and a certificate", up
# to the restart (the root has no running systemd).
readme_secret_recipe() {
  sed -n '/^### The desk with a token and a certificate/,/^### /p' "$root/tools/host/README.md" |
    sed -n '/^    /{s/^    //;p}' | sed '/^systemctl /,$d'
}

# The station as its unit runs it: the unit's user and groups, its umask, no
# new privileges and no capabilities (what of its sandbox works in a chroot),
# the README's recipe for the desk's secrets, the packaged settings found
# without --config, and the exit status a refused secret gives.
station_check() {
  local ok=1 recipe
  recipe=$(readme_secret_recipe)
  [ -n "$recipe" ] && grep -q 'desk-token' <<<"$recipe" || { echo "  no token recipe in tools/host/README.md"; return 1; }
  printf '%s\n' "$recipe" >"$dir/tmp/recipe.sh"
  step "the README's token and certificate recipe, as written" 'bash -e /tmp/recipe.sh &&
        [ "$(stat -c "%U:%G %a" /etc/pbxlink/desk-token /etc/pbxlink/desk.key | sort -u)" = "root:pbxlink 640" ]' || ok=0
  # As the unit starts it (User=, Group=, SupplementaryGroups=dialout, UMask=0027,
  # NoNewPrivileges=yes, CapabilityBoundingSet=, WorkingDirectory=); its own port,
  # not the recipe's 8443, so as not to take one another test may use.
  local as_unit='cd /var/lib/pbxlink && umask 0027 && setpriv --reuid=pbxlink --regid=pbxlink --groups=dialout'
  as_unit+=' --no-new-privs --inh-caps=-all --bounding-set=-all env -i PATH=/usr/bin:/bin pbxlink-host'
  step "pbxlink-host run as the unit runs it, the packaged settings found by itself: the desk over HTTPS with the token" \
       "$as_unit run --simulate --trace-dir /var/lib/pbxlink/trace --duration 8 --http 127.0.0.1:0 </dev/null >/tmp/run.txt 2>&1;
        rc=\$?; cat /tmp/run.txt; [ \$rc -eq 0 ] &&
        grep -q '^pbxlink-host: reading /etc/pbxlink/pbxlink-host.conf (neither --config nor --database given)' /tmp/run.txt &&
        grep -qE 'host: front desk at https://127\.0\.0\.1:[0-9]+/ \(log in with the access token\)' /tmp/run.txt &&
        grep -qE '^ *calls charged +[1-9]' /tmp/run.txt && ls /var/lib/pbxlink/trace/PKT_*.TXT" || ok=0
  step "commands run by hand as pbxlink: status and export need no --config; the export 0640" \
       'runuser -u pbxlink -- pbxlink-host status && runuser -u pbxlink -- pbxlink-host export --output /var/lib/pbxlink/calls.csv &&
        [ "$(stat -c %a /var/lib/pbxlink/calls.csv)" = 640 ] && [ "$(wc -l </var/lib/pbxlink/calls.csv)" -ge 2 ]' || ok=0
  step "a backup on read-only media: export and bill read it as a frozen copy, saying so" \
       'runuser -u pbxlink -- pbxlink-host backup --output /var/lib/pbxlink/backup.db && mkdir -p /srv/media /mnt/ro &&
        cp -p /var/lib/pbxlink/backup.db /srv/media/ && mount --bind /srv/media /mnt/ro && mount -o remount,bind,ro /mnt/ro &&
        { pbxlink-host export --database /mnt/ro/backup.db >/tmp/ro.csv 2>/tmp/ro.err &&
          pbxlink-host bill --database /mnt/ro/backup.db --extension 101 --month "$(date +%Y-%m)" >/dev/null 2>>/tmp/ro.err; }
        rc=$?; umount /mnt/ro; rm -r /srv/media /mnt/ro; cat /tmp/ro.err; [ $rc -eq 0 ] &&
        [ "$(grep -c "is on read-only media: read as a frozen copy" /tmp/ro.err)" -eq 2 ] && [ "$(wc -l </tmp/ro.csv)" -ge 2 ]' || ok=0
  step "a token file others may read: refused with status 4, which the unit does not restart" \
       "chmod 0644 /etc/pbxlink/desk-token; $as_unit run --simulate --duration 2 --http 127.0.0.1:0 </dev/null >/tmp/refused.txt 2>&1;
        rc=\$?; chmod 0640 /etc/pbxlink/desk-token; cat /tmp/refused.txt; [ \$rc -eq 4 ] &&
        grep -q '^RestartPreventExitStatus=2 4\$' /usr/lib/systemd/system/pbxlink-host.service" || ok=0
  [ $ok -eq 1 ]
}

# Remove, reinstall, purge as debhelper's packages behave: the enabled state
# kept over a removal, the user, group and data over a purge, the data gone
# when asked for.
debian_lifecycle_check() {
  local ok=1 wants=/etc/systemd/system/multi-user.target.wants
  step "removed: the programs gone, the service and the instance still enabled, settings and data kept" \
       "apt-get remove -y -qq pbxlink-station libpbxlink-dev libpbxlink1 && [ ! -e /usr/bin/pbxlink-host ] &&
        [ -L $wants/pbxlink-host.service ] && [ -L $wants/pbxlink-host@annex.service ] &&
        [ ! -e /usr/lib/x86_64-linux-gnu/libpbxlink.so.1 ] && [ -f /etc/pbxlink/pbxlink-host.conf ] &&
        [ -f /var/lib/pbxlink/hotel.db ]" || ok=0
  step "reinstalled: enabled as before, no mask left" \
       "apt-get install -y -qq /tmp/debs/*.deb && [ -e $wants/pbxlink-host.service ] && [ -e $wants/pbxlink-host@annex.service ] &&
        [ ! -L /etc/systemd/system/pbxlink-host.service ] && systemctl is-enabled pbxlink-host.service pbxlink-host@annex.service" ||
    ok=0
  step "purged: the links and traces gone; the user, the group with its clerk, the databases and the secrets kept" \
       "useradd --no-create-home clerk && adduser --quiet clerk pbxlink &&
        dpkg --purge pbxlink-station libpbxlink-dev libpbxlink1 && apt-get autoremove --purge -y -qq &&
        getent passwd pbxlink && getent group pbxlink | grep -q ':clerk\$' && [ -f /var/lib/pbxlink/hotel.db ] &&
        [ -f /var/lib/pbxlink/calls.csv ] && [ ! -e /var/lib/pbxlink/trace ] &&
        [ \"\$(stat -c %U /etc/pbxlink/desk-token)\" = root ] && [ ! -e /etc/pbxlink/pbxlink-host.conf ] &&
        [ ! -L $wants/pbxlink-host.service ] && [ ! -L $wants/pbxlink-host@annex.service ] &&
        [ ! -L /etc/systemd/system/pbxlink-host.service ] && ! dpkg -l | grep -q pbxlink" || ok=0
  step "installed again and purged with PBXLINK_PURGE_DATA=yes: the data gone too" \
       'apt-get install -y -qq /tmp/debs/*.deb && PBXLINK_PURGE_DATA=yes dpkg --purge pbxlink-station libpbxlink-dev libpbxlink1 &&
        apt-get autoremove --purge -y -qq && [ ! -e /var/lib/pbxlink ] && getent passwd pbxlink' || ok=0
  # What stays is the administrator's to remove: the secrets, the clerk, the
  # user; then the root holds what it had.
  step "the administrator's own files, the clerk and the user removed by hand" \
       'rm -r /etc/pbxlink && userdel clerk && userdel pbxlink && ! getent group pbxlink' || ok=0
  [ $ok -eq 1 ]
}

packages_check() {
  echo "--- the packages in a fresh root: install, run, remove, purge"
  local started=$SECONDS packages_dir=${PBXLINK_PACKAGES_DIR:-$root/build/linux-x64/packages}
  local debs=()
  for p in libpbxlink1 libpbxlink-dev pbxlink-station; do
    debs+=("$(ls "$packages_dir/${p}"_*_amd64.deb 2>/dev/null)")
  done
  if printf '%s\n' "${debs[@]}" | grep -qx ''; then
    echo "making the packages: cpack --preset linux-x64"
    cpack --preset linux-x64 >"$cache/cpack.log" 2>&1 || { cat "$cache/cpack.log"; fail packages "cpack --preset linux-x64"; return; }
    debs=()
    for p in libpbxlink1 libpbxlink-dev pbxlink-station; do debs+=("$(ls "$packages_dir/${p}"_*_amd64.deb)"); done
  fi
  # The packages as lintian judges them (this machine's lintian, one package
  # at a time): nothing at --info --pedantic beyond the justified overrides.
  if command -v lintian >/dev/null; then
    local deb said
    for deb in "${debs[@]}"; do
      said=$(lintian --info --pedantic --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges')
      if [ -n "$said" ]; then echo "$said"; fail packages "lintian --info --pedantic ${deb##*/}"; return; fi
    done
    echo "  lintian --info --pedantic: nothing beyond packaging/debian/*/lintian-overrides"
  else
    echo "  lintian is not installed: the packages are not judged by it (scripts/install-deps.sh tests)"
  fi
  new_root packages || { fail packages "the fresh root could not be set up"; return; }
  local out=$cache/packages.txt
  : >"$out"
  root_files >"$cache/files-before.txt"
  mkdir -p "$dir/tmp/debs" && cp "${debs[@]}" "$dir/tmp/debs/"
  step() {  # step TEXT COMMAND: one step of an administrator's, its output kept
    echo "\$ $2" >>"$out"
    if in_root "$2" >>"$out" 2>&1; then echo "  $1"; else echo "  $1: FAILED"; return 1; fi
  }
  local ok=1
  step "the three installed with apt, their dependencies from the registry" \
       'apt-get update -qq && apt-get install -y -qq /tmp/debs/*.deb' || ok=0
  [ $ok -eq 1 ] && {
    step "the user pbxlink: a system user, no login, its home the station's directory" \
         'getent passwd pbxlink | grep -E "^pbxlink:x:[0-9]+:[0-9]+:[^:]*:/var/lib/pbxlink:/usr/s?bin/nologin$" &&
          [ "$(id -u pbxlink)" -lt 1000 ]' || ok=0
    step "/var/lib/pbxlink: the user's own, 0750; /etc/pbxlink/pbxlink-host.conf a conffile" \
         '[ "$(stat -c "%U:%G %a" /var/lib/pbxlink)" = "pbxlink:pbxlink 750" ] &&
          dpkg-query -W -f="\${Conffiles}" pbxlink-station | grep -q "^ /etc/pbxlink/pbxlink-host.conf "' || ok=0
    step "the service and an instance enabled as an administrator would (systemctl enable, offline in the root)" \
         'systemctl enable pbxlink-host.service pbxlink-host@annex.service &&
          [ -L /etc/systemd/system/multi-user.target.wants/pbxlink-host.service ] &&
          [ -L /etc/systemd/system/multi-user.target.wants/pbxlink-host@annex.service ]' ||
      ok=0
    # systemd-analyze leaves /run/systemd behind; the root has none of its own.
    step "the installed units rated OK by systemd-analyze security (below 5.0)" \
         'systemd-analyze security --offline=yes --threshold=49 pbxlink-host.service pbxlink-host@annex.service;
          rated=$?; rm -rf /run/systemd; exit $rated' ||
      ok=0
    station_check || ok=0
    debian_lifecycle_check || ok=0
  }
  root_files >"$cache/files-after.txt"
  if ! diff -u "$cache/files-before.txt" "$cache/files-after.txt" >"$cache/files-left.txt"; then
    echo "  left behind after the purge:"; grep '^[+-]/' "$cache/files-left.txt" | sed 's/^/    /'
    ok=0
  else
    echo "  nothing left: the root's files are those it had before the install"
  fi
  if [ $ok -eq 1 ]; then
    echo "the packages install, run and purge cleanly: passed in $((SECONDS - started)) s"
  else
    tail -n 40 "$out"
    fail packages "the packages in a fresh root (log: ${out#"$root"/})"
  fi
}

for check in "${checks[@]}"; do
  case $check in
    demo) demo_check ;;
    demo-without-registry) demo_without_registry_check ;;
    packages) packages_check ;;
    *) echo "unknown check '$check' (demo, demo-without-registry or packages)"; exit 2 ;;
  esac
done
release_root
[ ${#failed[@]} -eq 0 ]

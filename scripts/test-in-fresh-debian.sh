#!/usr/bin/env bash
# Tries the README on a plain Debian 12 as a new user would, and the Debian
# package on a plain Debian 12 as a user installs it:
#   1. a fresh `debootstrap --variant=minbase bookworm` tree (about a minute);
#   2. the committed project (git archive HEAD) copied into a copy of it, and the
#      README's test command run there: scripts/test.sh (deps, build, every test);
#   3. the package that run built installed with `apt install ./orvalin_*.deb` into
#      another untouched copy: nothing missing for the binary (ldd), the console
#      answers, and xdg-mime names the desktop entry for orvalin:// links.
# Needs root and the network to Debian's mirror and the npm registry; takes long
# (every package downloaded, the host built without a compiler cache). Not run by
# CI. Timings go to standard output; the trees are removed unless --keep.
#
#   bash scripts/test-in-fresh-debian.sh [--keep]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KEEP=${1:-}
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap; }
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
mirror=${mirror:-$(sed -n 's/^deb \([^ ]*\) bookworm .*/\1/p' /etc/apt/sources.list | head -1)}

W=$(mktemp -d /tmp/orvalin-fresh.XXXXXX)
MOUNTED=()
cleanup() {
  for ((i = ${#MOUNTED[@]} - 1; i >= 0; i--)); do umount -R "${MOUNTED[i]}" 2>/dev/null || umount -lR "${MOUNTED[i]}" || true; done
  if [ "$KEEP" = "--keep" ]; then echo "kept $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT

# A root tree ready to use: name resolution, the machine's package sources, /proc, /dev, /sys.
enter_ready() {
  local tree=$1
  cp /etc/resolv.conf "$tree/etc/resolv.conf"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$tree/etc/apt/sources.list.d/"
    rm -f "$tree/etc/apt/sources.list"
  fi
  # A machine whose traffic passes a certificate authority of its own hands it on: the
  # system store once ca-certificates is installed there, and Node's extra CAs at once.
  if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
    mkdir -p "$tree/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$tree/usr/local/share/ca-certificates/"
  fi
  cp /etc/ssl/certs/ca-certificates.crt "$tree/root/host-ca.crt" 2>/dev/null || true
  mount -t proc proc "$tree/proc" && MOUNTED+=("$tree/proc")
  mount --rbind /dev "$tree/dev" && mount --make-rslave "$tree/dev" && MOUNTED+=("$tree/dev")
  mount --rbind /sys "$tree/sys" && mount --make-rslave "$tree/sys" && MOUNTED+=("$tree/sys")
}

seconds() { date +%s; }

t0=$(seconds)
debootstrap --variant=minbase bookworm "$W/base" "$mirror" >"$W/debootstrap.log" 2>&1 ||
  { tail -20 "$W/debootstrap.log"; exit 1; }
echo "debootstrap: $(($(seconds) - t0)) s"

cp -a "$W/base" "$W/dev-tree"
cp -a "$W/base" "$W/user-tree"

# 2. The README's test command on the fresh tree.
enter_ready "$W/dev-tree"
mkdir -p "$W/dev-tree/root/orvalin"
git -C "$ROOT" archive HEAD | tar -x -C "$W/dev-tree/root/orvalin"
t0=$(seconds)
set +e
chroot "$W/dev-tree" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 NODE_EXTRA_CA_CERTS=/root/host-ca.crt \
  bash -c 'cd /root/orvalin && bash scripts/test.sh' 2>&1 | tee "$W/test.log"
status=${PIPESTATUS[0]}
set -e
echo "scripts/test.sh in the fresh tree: exit $status after $(($(seconds) - t0)) s"
[ "$status" -eq 0 ] || exit "$status"

# A second start skips what is up to date.
t0=$(seconds)
chroot "$W/dev-tree" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 NODE_EXTRA_CA_CERTS=/root/host-ca.crt \
  bash -c 'cd /root/orvalin && bash scripts/install-deps.sh && bash scripts/build.sh' >"$W/rebuild.log" 2>&1
echo "install-deps.sh + build.sh again: $(($(seconds) - t0)) s"

# 3. The package on an untouched tree.
deb=$(chroot "$W/dev-tree" bash -c 'cd /root/orvalin && bash packaging/build-deb.sh build /root/out')
cp "$W/dev-tree$deb" "$W/user-tree/root/"
enter_ready "$W/user-tree"
t0=$(seconds)
chroot "$W/user-tree" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 NODE_EXTRA_CA_CERTS=/root/host-ca.crt bash -ec '
  apt-get update -qq
  apt-get install -y -qq /root/orvalin_*.deb >/root/apt.log 2>&1 || { tail -20 /root/apt.log; exit 1; }
  if ldd /usr/bin/orvalin | grep "not found"; then exit 1; fi
  ldconfig -p | grep -q libayatana-appindicator3.so.1 || { echo "the tray library is missing"; exit 1; }
  echo "{\"id\": 1, \"cmd\": \"status\"}" | timeout 60 orvalin --headless 2>/dev/null | grep -q "\"ok\": *true"
  echo "installed package: the console answers"
  handler=$(xdg-mime query default x-scheme-handler/orvalin)
  echo "xdg-mime query default x-scheme-handler/orvalin: $handler"
  [ "$handler" = app.orvalin.desktop ]
'
echo "apt install ./orvalin_*.deb and checks: $(($(seconds) - t0)) s"

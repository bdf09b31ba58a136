#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian 12 machine.
# Safe to run again: apt skips what is already there, and when nothing is missing it returns at
# once.
#
# Besides Debian 12's own packages it puts one program aside: qemu-i386 from bookworm-backports
# (10.x, statically linked), unpacked into /opt/venthra/qemu-backports/ and not installed as a
# package, so that the qemu-user every other test runs stays Debian 12's. Only
# scripts/check-windows32.sh uses it: 32-bit wine starts in seconds under it, and in over a
# minute per process under 7.2.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-multilib g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
  qemu-user
  clang libclang-rt-14-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  wine64 wine32:i386
  time
)
backports_qemu=/opt/venthra/qemu-backports/qemu-i386
backports_source=/etc/apt/sources.list.d/venthra-bookworm-backports.sources

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
need_qemu=0
"$backports_qemu" --version >/dev/null 2>&1 || need_qemu=1

if [ ${#missing[@]} -eq 0 ] && [ $need_qemu -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Other apt runs on the same machine hold the lock for a while; wait for them instead of failing.
apt_opts=(-o DPkg::Lock::Timeout=900)

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: adding the i386 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
# Backports packages are never chosen unless asked for by name and suite (their priority is
# 100), so adding the suite changes nothing else apt installs.
if [ $need_qemu -eq 1 ] && [ ! -e "$backports_source" ]; then
  echo "install-deps: adding bookworm-backports as an apt source"
  printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${sudo_cmd[@]}" tee "$backports_source" >/dev/null
fi
"${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ $need_qemu -eq 1 ]; then
  echo "install-deps: unpacking qemu-i386 from bookworm-backports into $(dirname "$backports_qemu")"
  download=$(mktemp -d)
  # Backports' qemu-user is the statically linked build (its qemu-user-static only points at
  # it). apt's own download user could not write into this private directory.
  (cd "$download" && "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" -o APT::Sandbox::User=root \
    download -qq -t bookworm-backports qemu-user)
  deb=$(ls "$download"/qemu-user_*.deb)
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$download" ./usr/bin/qemu-i386
  "${sudo_cmd[@]}" install -D -m 755 "$download/usr/bin/qemu-i386" "$backports_qemu"
  "${sudo_cmd[@]}" rm -rf "$download"
  "$backports_qemu" --version | head -n 1
fi
echo "install-deps: done"

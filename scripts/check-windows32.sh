#!/usr/bin/env bash
# The real 32-bit Windows module under a Windows loader: runs the windows preset's small host
# program on Quorvil.auf under 32-bit wine, once on each processor model (pentium2: no SSE, no
# 3DNow!; athlon without SSE: 3DNow!; pentium3: SSE), and compares the luma of every output frame
# byte for byte with what the 32-bit Linux module writes through the same host program on the
# same model. It also reads which kernels the Windows module ran: qemu lists the instructions it
# translated inside the module's code, and the packed arithmetic among them names the level.
#
# This kernel runs no 32-bit processes, so 32-bit wine runs under qemu-i386: the one from
# bookworm-backports that scripts/install-deps.sh unpacks (wine starts in seconds under it, and in
# over a minute per process under Debian 12's 7.2), registered for the run as the binfmt_misc
# handler of 32-bit x86 programs (needs root) and removed again on exit. QEMU_CPU names the model,
# so that the loader, the preloader and the program it becomes all run on it. The Linux module
# runs under the system's qemu-i386, as the x86-32 tests do.
set -euo pipefail
cd "$(dirname "$0")/.."

# Model, the level the module must choose on it.
models=(
  "pentium2 scalar"
  # qemu's athlon also reports SSE2, and the 32-bit C library picks SSE2 string functions from
  # that bit; a 3DNow!-without-SSE processor must lose both.
  "athlon,-sse,-sse2 3dnow"
  "pentium3 sse"
)

qemu=/opt/venthra/qemu-backports/qemu-i386
# Longest a program may take; the pentium2 runs take about 80 s on an idle machine.
limit=900
binfmt=/proc/sys/fs/binfmt_misc
entry_name=venthra-i386-$$
# 32-bit x86 ELF executables and shared objects, as qemu's own binfmt set-up matches them.
elf_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
elf_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
elf_magic_hex=7f454c4601010100000000000000000002000300

cannot() {
  echo "check-windows32: cannot run here: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || cannot "registering qemu-i386 as the handler of 32-bit programs needs root"
scripts/install-deps.sh || cannot "scripts/install-deps.sh failed"
"$qemu" --version >/dev/null 2>&1 || cannot "$qemu (qemu-i386 from bookworm-backports) does not run"
[ -x /usr/lib/wine/wine ] || cannot "32-bit wine (wine32:i386) is not installed"
if [ ! -e "$binfmt/register" ]; then
  [ -d "$binfmt" ] || cannot "this kernel has no binfmt_misc"
  mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || cannot "binfmt_misc cannot be mounted at $binfmt"
fi

cmake --preset x86-32 >/dev/null
cmake --build --preset x86-32 --target Quorvil venthra-module-host
cmake --preset windows >/dev/null
cmake --build --preset windows --target Quorvil venthra-module-host
module=build/windows/host/Quorvil.auf
windows_host=build/windows/tools/module_host/venthra-module-host.exe
linux_module=build/x86-32/host/Quorvil.so
linux_host=build/x86-32/tools/module_host/venthra-module-host

# Wine loads the module at its preferred base; the trace is limited to its code there.
text=$(i686-w64-mingw32-objdump -h "$module" | awk '$2 == ".text" {print "0x" $4 "+0x" $3}')
[ -n "$text" ] || { echo "check-windows32: $module has no .text section" >&2; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
registered=0
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  [ ! -d "$WINEPREFIX" ] || /usr/lib/wine/wineserver -k 2>/dev/null || true
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ $registered -eq 1 ] && [ -e "$binfmt/$entry_name" ]; then
    echo -1 >"$binfmt/$entry_name" || echo "check-windows32: could not remove $binfmt/$entry_name" >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Entries this script left behind when it was killed outright; those of runs still going stay.
for stale in "$binfmt"/venthra-i386-*; do
  [ -e "$stale" ] || continue
  kill -0 "${stale##*-}" 2>/dev/null || echo -1 >"$stale" || true
done
# Entries of others are left as they are. The newest entry is tried first, so ours takes
# precedence over them while it is there.
for other in "$binfmt"/*; do
  case "${other##*/}" in register | status | venthra-i386-*) continue ;; esac
  if grep -q "^magic $elf_magic_hex" "$other" 2>/dev/null && grep -qx enabled "$other"; then
    echo "check-windows32: note: $other also handles 32-bit x86 programs; it is left as it is" \
      "and $entry_name is tried before it"
  fi
done
# F: the kernel opens the (static) interpreter now, so it works wherever wine runs.
printf '%s' ":$entry_name:M::$elf_magic:$elf_mask:$qemu:F" >"$binfmt/register" 2>/dev/null ||
  cannot "binfmt_misc refused the entry $entry_name"
registered=1

# The Linux side in the meantime (qemu 7.2 starts a plain program quickly).
declare -A linux_pid
for m in "${models[@]}"; do
  read -r model _ <<<"$m"
  timeout $limit qemu-i386 -cpu "$model" "$linux_host" "$linux_module" "$work/linux-$model.luma" \
    >"$work/linux-$model.txt" 2>"$work/linux-$model.err" &
  linux_pid[$model]=$!
done

# One prefix and one session for all models, made once: the session's own services run on the
# first model; each host program runs on its own. QEMU_LOG lists, in a file per process, the
# instructions qemu translates inside the module's code; only the host program's process has
# the module there.
read -r first_model _ <<<"${models[0]}"
mkdir "$WINEPREFIX"
if ! QEMU_CPU=$first_model /usr/lib/wine/wineserver -p >"$work/session.log" 2>&1 ||
  ! QEMU_CPU=$first_model timeout $limit /usr/lib/wine/wine wineboot -i >>"$work/session.log" 2>&1; then
  cat "$work/session.log" >&2
  echo "check-windows32: 32-bit wine could not make a prefix under $qemu" >&2
  exit 1
fi

declare -A windows_pid
for m in "${models[@]}"; do
  read -r model _ <<<"$m"
  QEMU_CPU=$model QEMU_LOG=in_asm QEMU_DFILTER=$text QEMU_LOG_FILENAME="$work/trace-$model-%d" \
    timeout $limit /usr/lib/wine/wine "$windows_host" "$module" "$work/windows-$model.luma" \
    >"$work/windows-$model.crlf" 2>"$work/windows-$model.err" &
  windows_pid[$model]=$!
done

# The level whose packed arithmetic the module executed: SSE's on xmm registers, 3DNow!'s pf*
# on mm registers, neither for the scalar kernels. The SSE probe's one instruction is no
# arithmetic.
level_of_trace() {
  awk '/^0x[0-9a-f]+:/ {
         if ($0 ~ /[ \t](add|sub|mul)ps[ \t]/) sse++
         if ($0 ~ /[ \t]pf(add|sub|mul)[ \t]/) threednow++
         seen++
       }
       END {
         if (!seen) print "none"
         else if (sse && threednow) print "sse+3dnow"
         else if (sse) print "sse"
         else if (threednow) print "3dnow"
         else print "scalar"
       }'
}

# Waits for a program started above; says why it failed, if it did.
finished() {
  local status=0
  wait "$1" || status=$?
  [ $status -ne 0 ] || return 0
  if [ $status -eq 124 ]; then
    echo "check-windows32: $2 did not finish in $limit s" >&2
  else
    echo "check-windows32: $2 failed (exit status $status):" >&2
    cat "$3" >&2
  fi
  return 1
}

failed=0
for m in "${models[@]}"; do
  read -r model level <<<"$m"
  ok=1
  if ! finished "${windows_pid[$model]}" "$model: the host program under 32-bit wine" \
    "$work/windows-$model.err"; then
    ok=0
  fi
  if ! finished "${linux_pid[$model]}" "$model: the host program with the Linux module" \
    "$work/linux-$model.err"; then
    ok=0
  fi
  if [ $ok -eq 1 ]; then
    tr -d '\r' <"$work/windows-$model.crlf" >"$work/windows-$model.txt"
    ran=$(cat "$work/trace-$model"-* 2>/dev/null | level_of_trace || true)
    if [ "$ran" = none ]; then
      echo "check-windows32: $model: qemu traced nothing of the module's code at $text" \
        "(did wine load it elsewhere?)" >&2
      ok=0
    elif [ "$ran" != "$level" ]; then
      echo "check-windows32: $model: the Windows module ran the $ran kernels, not the $level ones" >&2
      ok=0
    fi
    if ! cmp -s "$work/windows-$model.luma" "$work/linux-$model.luma" ||
      ! cmp -s "$work/windows-$model.txt" "$work/linux-$model.txt"; then
      echo "check-windows32: $model: the Windows and Linux modules filter the same frames differently" >&2
      diff "$work/windows-$model.txt" "$work/linux-$model.txt" >&2 || true
      cmp "$work/windows-$model.luma" "$work/linux-$model.luma" >&2 || true
      ok=0
    fi
  fi
  if [ $ok -eq 1 ]; then
    echo "check-windows32: $model: Quorvil.auf under 32-bit wine ran its $level kernels;" \
      "$(stat -c %s "$work/linux-$model.luma") bytes of luma identical"
  else
    failed=1
  fi
done
exit $failed

# Sourced by build.sh and run.sh: whether this machine starts 32-bit x86
# programs itself. Some kernels are built without 32-bit support; programs of
# the i386 flavour then run under user-mode emulation (qemu-i386).
i386_runs_natively() {
  local dir; dir="$(mktemp -d)"
  printf 'int main(void){return 0;}\n' > "$dir/p.c"
  local ok=1
  if gcc -m32 "$dir/p.c" -o "$dir/p" 2>/dev/null && "$dir/p" 2>/dev/null; then ok=0; fi
  rm -rf "$dir"
  return $ok
}

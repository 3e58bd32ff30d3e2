# Sourced by the callgrind scripts: builds one probe of bench/ into the bench
# build folder (RelWithDebInfo, ccache when present) and sets $probe to it.
#
#   build_probe <target> <script name>
# Uses $root; honours ZQ_BENCH_BUILD (build folder) and ZQ_JOBS (job count).
build_probe() {
  local target="$1" script="$2"
  local build="${ZQ_BENCH_BUILD:-$root/build/bench}"
  local jobs="${ZQ_JOBS:-3}"
  command -v valgrind >/dev/null || { echo "$script: valgrind is not installed" >&2; exit 2; }
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_BENCH=ON \
    -DZQ_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build" --target "$target" -j "$jobs" >/dev/null
  probe="$build/bench/$target"
}

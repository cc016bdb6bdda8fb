#!/usr/bin/env bash
# CI smoke: builds the fuzz preset, replays every kept regression input once,
# then fuzzes each target for 20 seconds. Non-zero on any crash, and on any
# warning in our own code (QUORVANTA_WERROR).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"
targets=(ipc_request message_channel asset_lookup opener_scope pipe_framing bus_filter config_reader image_decode)

cd "$root"
cmake --preset fuzz -DQUORVANTA_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}" || exit 1

failed=()
for t in "${targets[@]}"; do
  inputs=("$here/regressions/$t"/*)
  [[ -e "${inputs[0]}" ]] || continue
  echo "== $t: ${#inputs[@]} regression input(s)"
  if ! UBSAN_OPTIONS=print_stacktrace=1 "$build/fuzz/fuzz_$t" -rss_limit_mb=2048 -timeout=10 "${inputs[@]}" \
      >"$build/regressions-$t.out" 2>&1; then
    failed+=("$t")
    echo "!! $t: a regression input fails again; see $build/regressions-$t.out" >&2
  fi
done

"$here/run.sh" 20 "${targets[@]}" || failed+=(fuzzing)
((${#failed[@]} == 0)) || { echo "smoke failed: ${failed[*]}" >&2; exit 1; }
echo "fuzz smoke passed"

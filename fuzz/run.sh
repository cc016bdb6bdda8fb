#!/usr/bin/env bash
# Builds the fuzz preset and runs each target for a while, one after another.
#   fuzz/run.sh [seconds-per-target] [target...]      (default: 60 s, every target)
# The repository's seeds stay as they are: each target fuzzes a working copy
# under build-fuzz/corpus/<target>, which keeps what earlier runs found.
# Crashing inputs land in build-fuzz/artifacts/<target>/. Every run appends
# "date target seconds execs" to build-fuzz/fuzz-hours.log; the totals are
# printed at the end. Exits non-zero when any target crashed.
# FUZZ_SKIP_BUILD=1 runs what is built (e.g. while the build dir is busy).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"
all_targets=(ipc_request message_channel asset_lookup opener_scope pipe_framing bus_filter config_reader image_decode)

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target: $t (known: ${all_targets[*]})" >&2; exit 2; }
done

cd "$root"
if [[ "${FUZZ_SKIP_BUILD:-}" != 1 ]]; then
  bash scripts/install-deps.sh --fuzz || exit 1
  cmake --preset fuzz >/dev/null || exit 1
  cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}" || exit 1
fi

log="$build/fuzz-hours.log"
failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  cp -n "$here/corpus/$t"/* "$work"/ 2>/dev/null
  [[ -d "$here/regressions/$t" ]] && cp -n "$here/regressions/$t"/* "$work"/ 2>/dev/null
  out="$build/fuzz-$t.out"
  echo "== $t: ${seconds}s"
  start=$(date +%s)
  UBSAN_OPTIONS=print_stacktrace=1 nice -n 15 "$build/fuzz/fuzz_$t" "$work" \
    -dict="$here/dict/$t.dict" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 >"$out" 2>&1
  status=$?
  elapsed=$(($(date +%s) - start))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out" | tail -1)
  [[ -n "$execs" ]] || execs=$(grep -o '^#[0-9]*' "$out" | tail -1 | tr -d '#')
  echo "$(date -u +%FT%TZ) $t $elapsed ${execs:-0}" >>"$log"
  grep -E '^#[0-9]+[[:space:]]+(DONE|pulse)' "$out" | tail -1
  if ((status != 0)); then
    failed+=("$t")
    echo "!! $t failed (exit $status); output: $out; inputs: $artifacts/" >&2
    grep -E 'ERROR|runtime error|invariant|SUMMARY' "$out" | head -5 >&2
  fi
done

echo "== accumulated fuzzing time ($log)"
awk '{ s[$2] += $3; e[$2] += $4; t += $3 }
     END { for (k in s) printf "%-16s %8d s %6.2f h %12d execs\n", k, s[k], s[k] / 3600, e[k];
           printf "%-16s %8d s %6.2f h\n", "total", t, t / 3600 }' "$log" | sort
((${#failed[@]} == 0)) || { echo "crashed: ${failed[*]}" >&2; exit 1; }

#!/usr/bin/env bash
# Runs the test suite under the sanitizers: every test with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer, then the tests whose work
# crosses threads (label "threads") with ThreadSanitizer. A warning in our own
# code fails the build (QUORVANTA_WERROR).
# Usage: scripts/sanitize.sh [address|thread]   (both when omitted)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test

which="${1:-all}"
if [[ "$which" == all || "$which" == address ]]; then
    cmake --preset debug -DQUORVANTA_WERROR=ON
    cmake --build --preset debug
    ctest --preset debug
fi
if [[ "$which" == all || "$which" == thread ]]; then
    cmake --preset tsan -DQUORVANTA_WERROR=ON
    # Only what the "threads" label runs; the rest would be built for nothing.
    cmake --build --preset tsan --target \
        bridge_tests access_tests opener_tests opener_reveal_tests casement_backend_tests \
        bridge_engine_tests opener_engine_tests access_decision_engine_tests \
        loop_bus_tests casement_native_menu_tests casement_menu_probe
    # ASLR with high entropy breaks TSan's shadow mapping on newer kernels.
    setarch "$(uname -m)" -R ctest --preset tsan
fi

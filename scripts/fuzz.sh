#!/usr/bin/env bash
# Runs the fuzz targets built in the sanitizer tree (`make build-fuzz`), each
# for a set time, FUZZ_JOBS of them at once (what `make fuzz` and
# `make test-fuzz` run):
#
#   scripts/fuzz.sh BUILD_DIR SECONDS [NAME...]
#
# NAME is a target without its "fuzz_" prefix (utf8_repair, json_read,
# judge_reply, config, question_set, export_validation, viewer_request);
# without names every target runs. Each starts from its seeds in
# tests/fuzz/corpus/NAME and from what earlier runs found
# (BUILD_DIR/fuzz/corpus/NAME, kept between runs). A failing input is saved as BUILD_DIR/fuzz/artifacts/NAME-crash-…
# and the end of its log is printed; the whole log is BUILD_DIR/fuzz/NAME.log.
# Exits 1 when any target failed, 2 on bad usage.
set -uo pipefail
cd "$(dirname "$0")/.."

if (($# < 2)) || ! [[ $2 =~ ^[0-9]+$ ]] || (($2 < 1)); then
  echo "usage: scripts/fuzz.sh BUILD_DIR SECONDS [NAME...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
names=("$@")
if ((${#names[@]} == 0)); then
  for seeds in tests/fuzz/corpus/*/; do
    names+=("$(basename "$seeds")")
  done
fi

out=$build/fuzz
mkdir -p "$out/artifacts"
# Sanitizer reports end the run; a report from UBSan comes with its stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target; its status is the target's.
run_target() {
  local name=$1
  local binary=$build/tests/fuzz/fuzz_$name
  local seeds=tests/fuzz/corpus/$name
  if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
    echo "fuzz_$name: no such target (built: $binary, seeds: $seeds)" >&2
    return 1
  fi
  mkdir -p "$out/corpus/$name"
  local log=$out/$name.log
  local dict=()
  if [ -f "tests/fuzz/$name.dict" ]; then
    dict=("-dict=tests/fuzz/$name.dict")
  fi
  # The JSON targets take inputs long enough to nest tens of thousands of
  # levels deep (50,000 levels once overflowed the stack); the others keep
  # libFuzzer's own choice.
  local max_len=()
  case $name in
    json_read | config | question_set | export_validation) max_len=(-max_len=400000) ;;
  esac
  # -timeout: one input taking longer than this counts as a hang.
  "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$name-" "${dict[@]}" "${max_len[@]}" \
    "$out/corpus/$name" "$seeds" >"$log" 2>&1
  local status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if ((status == 0)); then
    echo "fuzz_$name: clean for ${seconds} s, ${runs:-0} runs"
    return 0
  fi
  # Printed in one piece, so that the reports of targets running at once do
  # not interleave.
  local report
  report=$(echo "fuzz_$name: FAILED (status $status); log: $log" && tail -n 40 "$log")
  printf '%s\n' "$report" >&2
  return 1
}

# FUZZ_JOBS targets run at once (default 1), each on one core.
jobs=${FUZZ_JOBS:-1}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || jobs=1
passed=0
failed=0
running=0
tally() {
  if wait -n; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  running=$((running - 1))
}
for name in "${names[@]}"; do
  if ((running >= jobs)); then
    tally
  fi
  run_target "$name" &
  running=$((running + 1))
done
while ((running > 0)); do
  tally
done

echo "fuzz: $passed passed, $failed failed"
((failed == 0))

# Starting and stopping the fake services (tests/fakes/bin) from scripts.
# Source this file, then:
#   start_fake LOG_DIR NAME COMMAND [ARGS...]   sets FAKE_PORT
#   stop_fakes                                  stops every fake started
#   write_fake_config HOME PLATFORM_URL CHAT_URL KEY   a configuration using them
#   fakes_workdir                               sets WORK, a temporary directory;
#                                               on exit the fakes stop and it goes
#   start_bench_fakes BUILD_DIR COUNT DELAY_MS THREADS
#                                               a platform serving COUNT questions,
#                                               a chat service answering after
#                                               DELAY_MS and WORK/home configured
#                                               for both
# A fake announces its port on the first line of its output.

FAKE_PIDS=()

start_fake() {
  local dir=$1 name=$2; shift 2
  local log="$dir/$name.log" pid port=""
  "$@" >"$log" 2>&1 &
  pid=$!
  FAKE_PIDS+=("$pid")
  for _ in $(seq 1 100); do
    port=$(head -n 1 "$log" 2>/dev/null || true)
    if [[ "$port" =~ ^[0-9]+$ ]]; then
      FAKE_PORT=$port
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "$name did not start:" >&2
  cat "$log" >&2
  return 1
}

fakes_workdir() {
  WORK=$(mktemp -d)
  trap 'stop_fakes; rm -rf "$WORK"' EXIT
}

stop_fakes() {
  local pid
  for pid in "${FAKE_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  FAKE_PIDS=()
}

# write_fake_config HOME PLATFORM_URL CHAT_URL PLATFORM_KEY
# A configuration in HOME/.olb-runner that runs the model and the judge on
# the fake chat service (as LM Studio) and asks the fake platform.
write_fake_config() {
  local home=$1 platform_url=$2 chat_url=$3 key=$4
  mkdir -p "$home/.olb-runner"
  cat >"$home/.olb-runner/config.json" <<JSON
{"backends": {"lmstudio": {"api_key": null, "base_url": "$chat_url"}},
 "defaults": {"backend": "lmstudio", "judge_backend": "lmstudio", "judge_model": "fake-judge"},
 "platform": {"url": "$platform_url", "api_key": "$key"}}
JSON
}

# start_bench_fakes BUILD_DIR COUNT DELAY_MS THREADS
# The benchmarks' set-up in WORK: COUNT questions of version 9.0.0 (70% in
# tier 1, 20% in tier 2, 10% in tier 3) served by the fake platform, the
# fake chat service answering every request after DELAY_MS on THREADS
# threads, and a configuration in WORK/home that uses both.
start_bench_fakes() {
  local build=$1 count=$2 delay=$3 threads=$4 platform_url
  python3 - "$WORK/questions.json" "$count" <<'PY'
import json, sys
count = int(sys.argv[2])
questions = [{"id": i, "tier": 1 if i <= count * 0.7 else (2 if i <= count * 0.9 else 3),
              "category": "bench", "content": f"Question number {i}: " + "q" * 180}
             for i in range(1, count + 1)]
json.dump({"version": {"semantic_version": "9.0.0"}, "is_draft": False,
           "questions": questions}, open(sys.argv[1], "w"))
PY
  start_fake "$WORK" platform "$build/tests/fake_platform" --port 0 --data "$WORK/questions.json" \
    --api-key bench-key
  platform_url="http://127.0.0.1:$FAKE_PORT"
  start_fake "$WORK" chat "$build/tests/fake_chat" --port 0 --delay-ms "$delay" --threads "$threads"
  write_fake_config "$WORK/home" "$platform_url" "http://127.0.0.1:$FAKE_PORT/v1" bench-key
}

# Starting and stopping the fake services (tests/fakes/bin) from scripts.
# Source this file, then:
#   start_fake LOG_DIR NAME COMMAND [ARGS...]   sets FAKE_PORT
#   stop_fakes                                  stops every fake started
#   write_fake_config HOME PLATFORM_URL CHAT_URL KEY   a configuration using them
#   fakes_workdir                               sets WORK, a temporary directory;
#                                               on exit the fakes stop and it goes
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

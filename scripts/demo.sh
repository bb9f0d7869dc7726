#!/usr/bin/env bash
# A whole benchmark run without any outside service: starts the fake
# benchmark platform (serving the sample question set) and a fake model
# server on loopback, runs `olb-runner test` against them in a temporary
# home directory, grades the run's answers again with another judge model
# (`rejudge`), compares the two runs, shows the stored results and writes an
# HTML report.
#
#   scripts/demo.sh <build-dir>      (what `make demo` runs)
#
# The fakes are stopped and the temporary home is removed on exit; the
# report is kept in the build directory. With DEMO_HOME=<dir> the demo uses
# that directory as its home and keeps it, so `results`, `compare`, `view`
# and `report` can be tried on the demo's runs afterwards (HOME=<dir>
# olb-runner results). With DEMO_SERVE=1 as well, the fakes keep running
# after the demo until Ctrl+C, so that commands that call the services
# (`rejudge`, `test`) can be tried on that home from another terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${1:-build}
BIN=${DEMO_PROGRAM:-$BUILD_DIR/olb-runner}
FAKE_PLATFORM="$BUILD_DIR/tests/fake_platform"
FAKE_CHAT="$BUILD_DIR/tests/fake_chat"
QUESTIONS=tests/data/sample_questions.json
VERSIONS=tests/data/sample_versions.json
PLATFORM_KEY=demo-platform-key

for exe in "$BIN" "$FAKE_PLATFORM" "$FAKE_CHAT"; do
  if [ ! -x "$exe" ]; then
    echo "demo: $exe is missing; build first with 'make build'." >&2
    exit 1
  fi
done

bold=""; dim=""; reset=""
if [ -t 1 ] && [ -z "${NO_COLOR:-}" ]; then
  bold=$'\e[1m'; dim=$'\e[2m'; reset=$'\e[0m'
fi
step() { printf '\n%s==> %s%s\n' "$bold" "$*" "$reset"; }
note() { printf '%s    %s%s\n' "$dim" "$*" "$reset"; }

# shellcheck source=lib/fakes.sh
source scripts/lib/fakes.sh
KEEP_HOME=""
if [ -n "${DEMO_HOME:-}" ]; then
  # The demo's commands name its runs 1 and 2.
  if [ -e "$DEMO_HOME/.olb-runner/data/results.db" ]; then
    echo "demo: $DEMO_HOME already holds results; give DEMO_HOME a new directory." >&2
    exit 1
  fi
  mkdir -p "$DEMO_HOME"
  DEMO_HOME=$(cd "$DEMO_HOME" && pwd)
  KEEP_HOME=1
else
  DEMO_HOME=$(mktemp -d "${TMPDIR:-/tmp}/olb-demo.XXXXXX")
fi
cleanup() {
  stop_fakes
  if [ -z "$KEEP_HOME" ]; then
    rm -rf "$DEMO_HOME"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "Starting the fake benchmark platform"
start_fake "$DEMO_HOME" fake_platform "$FAKE_PLATFORM" --port 0 --data "$QUESTIONS" \
  --versions "$VERSIONS" --api-key "$PLATFORM_KEY"
PLATFORM_URL="http://127.0.0.1:$FAKE_PORT"
note "serving $QUESTIONS at $PLATFORM_URL"

step "Starting the fake model server"
start_fake "$DEMO_HOME" fake_chat "$FAKE_CHAT" --port 0
CHAT_URL="http://127.0.0.1:$FAKE_PORT/v1"
note "an LM Studio-style server at $CHAT_URL (answers and verdicts are canned)"

step "Writing the configuration into a temporary home"
mkdir -p "$DEMO_HOME/.olb-runner"
cat >"$DEMO_HOME/.olb-runner/config.json" <<JSON
{
  "backends": {
    "lmstudio": {
      "api_key": null,
      "base_url": "$CHAT_URL"
    }
  },
  "defaults": {
    "backend": "lmstudio",
    "judge_backend": "lmstudio",
    "judge_model": "openai/gpt-oss-20b"
  },
  "platform": {
    "url": "$PLATFORM_URL",
    "api_key": "$PLATFORM_KEY"
  }
}
JSON
chmod 600 "$DEMO_HOME/.olb-runner/config.json"
note "HOME=$DEMO_HOME"

BIN_ABS=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
REPORT="$(cd "$BUILD_DIR" && pwd)/demo-report.html"
olb() {
  (cd "$DEMO_HOME" && HOME="$DEMO_HOME" "$BIN_ABS" --no-update-check "$@")
}

step "olb-runner test --model demo-model --backend lmstudio"
olb test --model demo-model --backend lmstudio

step "olb-runner rejudge --run 1 --judge-model demo-judge-2"
note "run 1's stored answers graded again by another judge model, without asking the model"
olb rejudge --run 1 --judge-model demo-judge-2

step "olb-runner compare 1 2"
olb compare 1 2

step "olb-runner results"
olb results

step "olb-runner report --no-browser"
olb report --no-browser --output "$REPORT"

step "Done"
note "Open the report in a browser: file://$REPORT"
if [ -n "$KEEP_HOME" ]; then
  note "The demo's home is kept: try HOME=$DEMO_HOME $BIN_ABS results (or compare 1 2, view, report)"
else
  note "To keep the demo's home and try results, compare, view and report on it: make demo DEMO_HOME=~/olb-demo"
fi
if [ -n "$KEEP_HOME" ] && [ -n "${DEMO_SERVE:-}" ]; then
  note "The fake services keep running until Ctrl+C. From another terminal, for example:"
  note "  HOME=$DEMO_HOME $BIN_ABS rejudge --run 1 --judge-model another-judge"
  note "  HOME=$DEMO_HOME $BIN_ABS compare 1 3"
  trap 'exit 0' INT TERM  # the way this mode ends
  wait
fi

# Sourced by the package tests (bash): how they fail and run commands.

fail() {
  echo "FAILED: $*"
  exit 1
}

# Runs a command quietly; where it fails, shows its output and fails.
run() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    fail "$*"
  fi
  rm -f "$log"
}

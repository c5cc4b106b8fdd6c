# What the package test scripts share; sourced, not run.

# Ends the test with a failure that says what was wrong.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What the install tests share, sourced once their arguments are read: a work folder that goes
# when the test ends, and fail, which says what failed and lets the test go on to exit $status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

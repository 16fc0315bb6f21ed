# The tally of a checking script, sourced by it: each check passes or fails by its name, and
# the script ends with the line "$passed passed, $failed failed".
passed=0
failed=0

Pass() {
    passed=$((passed + 1))
    echo "ok   $1"
}

Fail() {
    failed=$((failed + 1))
    echo "FAIL $1" >&2
}

# Check NAME COMMAND...: one check, passed when the command succeeds.
Check() {
    local name=$1
    shift
    if "$@"; then Pass "$name"; else Fail "$name"; fi
}

# Not COMMAND...: succeeds where the command fails.
Not() {
    ! "$@"
}

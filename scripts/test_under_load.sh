#!/bin/sh
# Runs the test suite (or any command given) while every core is kept busy by other
# processes, as on a shared CI machine: a busy loop per core (LOAD_PER_CORE of them,
# default 1), started here and ended here by their process ids. Prints the wall time.
#
#     sh scripts/test_under_load.sh              # make test, loaded
#     sh scripts/test_under_load.sh ctest --test-dir build -L e2e
set -eu
per_core=${LOAD_PER_CORE:-1}
count=$(( $(nproc) * per_core ))
pids=""
stop_load() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        wait "$pid" 2>/dev/null || true
    done
    pids=""
}
trap stop_load EXIT
trap 'exit 130' INT TERM

i=0
while [ "$i" -lt "$count" ]; do
    sh -c 'while :; do :; done' &
    pids="$pids $!"
    i=$((i + 1))
done
echo "test_under_load: $count busy processes ($pids )"

if [ "$#" -eq 0 ]; then
    set -- make test
fi
start=$(date +%s)
status=0
"$@" || status=$?
end=$(date +%s)
stop_load
echo "test_under_load: '$*' ended with status $status after $((end - start)) s under load"
exit "$status"

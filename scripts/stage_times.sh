# Sourced by scripts/test and .ci/run: `stage_done NAME` prints how long the stage that ends took on
# the clock and in CPU time, then starts the next one. The CPU time (that of the finished child
# processes) says more about a stage's cost than the clock on a shared machine. `times` must run in
# the sourcing shell, not in a subshell, which would count none of them. Set stage_prefix first.
stage_times_file=$(mktemp)
children_cpu() {
  times >"$stage_times_file"
  cpu=$(awk 'NR == 2 {
    cpu = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); cpu += p[1] * 60 + p[2] }
    printf "%d", cpu }' "$stage_times_file")
}
stage_started=$SECONDS
children_cpu
stage_cpu=$cpu
stage_done() {
  children_cpu
  echo "$stage_prefix: $1 took $((SECONDS - stage_started)) s, $((cpu - stage_cpu)) CPU s"
  stage_started=$SECONDS
  stage_cpu=$cpu
}

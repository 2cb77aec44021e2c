#!/usr/bin/env bash
# Stands in for tools/in-root where the README's shell blocks run under the
# install test: already inside the build root, it runs the command here. What
# it keeps of the real one: each --bind DIR must be a folder, and a path of the
# home folder handed to the command must lie in a bound folder, since the root
# sees nothing else outside the checkout.
set -euo pipefail
bound=()
while [ $# -gt 0 ] && [ "$1" = --bind ]; do
  [ $# -ge 2 ] && [ -d "$2" ] || { echo "in-root: --bind needs a folder, got [${2:-}]" >&2; exit 1; }
  bound+=("$(realpath "$2")")
  shift 2
done
[ $# -gt 0 ] || { echo "in-root: no command" >&2; exit 1; }
home=$(realpath "$HOME")
for arg in "$@"; do
  case "$arg" in "$HOME"/*|"$home"/*) ;; *) continue ;; esac
  path=$(realpath -m "$arg")
  seen=no
  for dir in "${bound[@]}"; do
    case "$path" in "$dir"|"$dir"/*) seen=yes ;; esac
  done
  [ "$seen" = yes ] || { echo "in-root: [$arg] is not in a folder bound with --bind" >&2; exit 1; }
done
exec "$@"

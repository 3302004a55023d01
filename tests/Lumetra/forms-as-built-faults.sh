#!/bin/sh
# The kits' folder check on a small folder: as recorded it passes; a file rewritten, one added and one removed
# each fail, named.
set -eu
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Forms/sub"
printf 'kit' >"$work/Forms/Vase.plyx"
printf 'list' >"$work/Forms/Forms.lua"
printf 'deep' >"$work/Forms/sub/a b.png"
sh "$script" record "$work/Forms" "$work/list"
sh "$script" check "$work/Forms" "$work/list" >"$work/out" || { echo "an untouched folder failed:"; cat "$work/out"; exit 1; }

expect_fault() {  # what, text
    if sh "$script" check "$work/Forms" "$work/list" >"$work/out"; then echo "$1 passed"; exit 1; fi
    grep -qF "$2" "$work/out" || { echo "$1 is not named:"; cat "$work/out"; exit 1; }
}
printf 'saved over' >"$work/Forms/Vase.plyx"
expect_fault "a rewritten kit" "changed or removed: Vase.plyx"
printf 'kit' >"$work/Forms/Vase.plyx"
printf 'new' >"$work/Forms/Vase-2.plyx"
expect_fault "an added file" "now: Vase-2.plyx"
rm "$work/Forms/Vase-2.plyx" "$work/Forms/sub/a b.png"
expect_fault "a removed file" "changed or removed: sub/a b.png"
echo ok

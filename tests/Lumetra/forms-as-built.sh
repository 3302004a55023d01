#!/bin/sh
# The shipped kits' folder as the build made it.
#   forms-as-built.sh record FOLDER LIST   writes the name and hash of every file in FOLDER to LIST
#   forms-as-built.sh check FOLDER LIST    fails, naming each file, when FOLDER no longer holds what LIST says
# The build records it after making the kits; the check runs after every lumetra test, so a test (or a change to
# lumetra) that saves, adds or removes a file among the program's own kits is caught whichever case did it.
set -eu
mode="$1"
folder="$2"
list="$3"

hashes() {
    (cd "$folder" && find . -type f | LC_ALL=C sort | while IFS= read -r file; do sha256sum "$file"; done)
}

case "$mode" in
record)
    hashes >"$list.new"
    mv "$list.new" "$list"
    ;;
check)
    now=$(mktemp)
    trap 'rm -f "$now"' EXIT
    hashes >"$now"
    if ! cmp -s "$list" "$now"; then
        echo "the shipped kits in $folder are not as the build made them:"
        diff "$list" "$now" | sed -n 's/^< [0-9a-f]*  \.\//  changed or removed: /p; s/^> [0-9a-f]*  \.\//  now: /p'
        exit 1
    fi
    echo "the shipped kits in $folder are as the build made them ($(wc -l <"$list") files)"
    ;;
*)
    echo "usage: $0 record|check FOLDER LIST" >&2
    exit 2
    ;;
esac

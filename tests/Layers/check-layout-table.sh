#!/bin/sh
# The Layout table check on small trees: a sound one passes; a source folder
# without a row, a sub-folder its row does not name and a row whose folder is
# gone each fail, named.
set -eu
check="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

readme() {  # rows...
    { echo "# Tree"; echo; echo "## Layout"; echo; echo "| Folder | Library | What it holds |"; echo "|---|---|---|"
      for row in "$@"; do echo "$row"; done; echo; echo "## After"; echo '| `src/Gone` | in another section |'; } \
        >"$work/README.md"
}
expect_fault() {  # what, text
    if "$check" "$work" >"$work/out"; then echo "$1 passed"; exit 1; fi
    grep -qF "$2" "$work/out" || { echo "$1 is not named:"; cat "$work/out"; exit 1; }
}

mkdir -p "$work/src/Low" "$work/src/App/Tool" "$work/src/App/Docs" "$work/src/Empty/Deep"
touch "$work/src/Low/a.cpp" "$work/src/App/b.h" "$work/src/App/Tool/c.cpp" "$work/src/Empty/Deep/d.c"
touch "$work/src/App/Docs/notes.md"
sound='| `src/App` | `App` | the application; `Tool`: its tool |'
readme '| `src/Low` | `Low` | below |' "$sound" '| `src/Empty` | `Empty` | `Deep` only |'
"$check" "$work" >"$work/out" || { echo "a sound tree failed:"; cat "$work/out"; exit 1; }

readme "$sound" '| `src/Empty` | `Empty` | `Deep` only |'
expect_fault "a folder without a row" "src/Low: holds sources but has no row"

readme '| `src/Low` | `Low` | below |' '| `src/App` | `App` | the application |' '| `src/Empty` | `Empty` | `Deep` |'
expect_fault "a sub-folder its row does not name" "src/App/Tool: holds sources but has no row"

readme '| `src/Low` | `Low` | below |' "$sound" '| `src/Empty` | `Empty` | `Deep` |' '| `src/Old` | `Old` | gone |'
expect_fault "a row of a folder that is gone" "src/Old: the Layout table has a row for it, but it is gone"
echo ok

#!/bin/sh
# The layer check on small trees: a sound one passes; an include of a library
# missing from the DEPS list and an include cycle each fail, named.
set -eu
check="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

library() {  # folder, name, deps, includes...
    mkdir -p "$work/src/Components/$1"
    echo "vn_add_library($2 DEPS $3)" >"$work/src/Components/$1/CMakeLists.txt"
    file="$work/src/Components/$1/$2.h"
    echo "#pragma once" >"$file"
    shift 3
    for included in "$@"; do echo "#include \"$included\"" >>"$file"; done
}

library Low Low "z" "Low/Low.h"
library High High "Low" "Low/Low.h"
"$check" "$work" >"$work/out" || { echo "a sound tree failed:"; cat "$work/out"; exit 1; }

library Low Low "z" "High/High.h"
if "$check" "$work" >"$work/out"; then echo "a cycle passed"; exit 1; fi
grep -q "include cycle: " "$work/out" || { echo "the cycle is not named:"; cat "$work/out"; exit 1; }
grep -q "Low's DEPS list does not declare" "$work/out" || { echo "the undeclared include is not named:"; cat "$work/out"; exit 1; }

# A program's library, a plain add_library of listed sources: its listed
# sources and its headers are checked against its target_link_libraries; the
# program's own file beside them is not.
library Low Low "z" "Low/Low.h"
mkdir -p "$work/src/Linux/apps/tool"
cat >"$work/src/Linux/apps/tool/CMakeLists.txt" <<'END'
add_library(ToolApp STATIC tool.cpp)
target_link_libraries(ToolApp PUBLIC Low m)
add_executable(tool main.cpp)
END
echo '#include "tool/tool.h"' >"$work/src/Linux/apps/tool/tool.cpp"
echo '#include "Low/Low.h"' >"$work/src/Linux/apps/tool/tool.h"
echo '#include "High/High.h"' >"$work/src/Linux/apps/tool/main.cpp"
"$check" "$work" >"$work/out" || { echo "a sound program library failed:"; cat "$work/out"; exit 1; }
echo '#include "High/High.h"' >>"$work/src/Linux/apps/tool/tool.h"
if "$check" "$work" >"$work/out"; then echo "an undeclared include of a program library passed"; exit 1; fi
grep -q "tool.h: includes High/High.h of High, which ToolApp's DEPS list does not declare" "$work/out" ||
    { echo "the program library's undeclared include is not named:"; cat "$work/out"; exit 1; }
echo ok

# shellcheck shell=bash
# CPack's source package, heat2d-<version>.tar.gz: one top directory that
# holds the files of the sources (in a git checkout exactly what git tracks),
# no build tree and nothing of git, and source-commit.txt naming the commit
# and tree state of the sources. Unpacked where no git checkout is, it
# passes the lint (scripts/suite/lint), configures and builds (the probe,
# the serial reference and the unit tests only, to keep the cost at about a
# minute of 4 cores), its unit tests pass,
# its probe's digests on one row of the digest table equal the reference's and
# this build's, its probe's check matches the known digests of its data/,
# and its probe's --version names the commit of source-commit.txt.
#   source_tarball_test.sh BUILD_DIR CPACK CMAKE SOURCE_DIR
source "$(dirname "$0")/../lib/check.sh"
build=$1
cpack=$2
cmake=$3
source_dir=$4
[ -f "$build/CPackSourceConfig.cmake" ] || { fail "no CPackSourceConfig.cmake in '$build'"; finish; }
[ -x "$cpack" ] || { fail "no cpack '$cpack'"; finish; }
[ -x "$cmake" ] || { fail "no cmake '$cmake'"; finish; }
[ -d "$source_dir" ] || { fail "no source directory '$source_dir'"; finish; }
jobs=4

# What the tarball should hold, from git when the sources are a checkout
# (files deleted in the working tree are not there to pack), else from the
# sources' own source-commit.txt and files.
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$source_dir")" ]; then
    commit=$(git -C "$source_dir" rev-parse --short HEAD)
    if [ -z "$(git -C "$source_dir" --no-optional-locks status --porcelain --untracked-files=no)" ]; then
        tree=clean
    else
        tree=modified
    fi
    (cd "$source_dir" && git ls-files | while read -r f; do [ -e "$f" ] && echo "$f"; done) >"$work/files"
else
    read -r commit tree <"$source_dir/source-commit.txt"
    (cd "$source_dir" && find . -type f ! -path './build*/*' ! -path './out/*' \
        ! -path './examples/jube/heat2d_run/*' ! -name compile_commands.json \
        ! -name source-commit.txt | sed 's|^\./||') >"$work/files"
fi
echo source-commit.txt >>"$work/files"
sort -o "$work/files" "$work/files"

run_for 120 "$cpack" --config "$build/CPackSourceConfig.cmake" -B "$work/pkg"
tarballs=("$work"/pkg/*.tar.gz)
if [ "$status" -ne 0 ] || [ ${#tarballs[@]} -ne 1 ] || [ ! -s "${tarballs[0]}" ]; then
    cat "$work/out" "$work/err"
    fail "cpack source package: status $status, ${#tarballs[@]} tarballs"
    finish
fi
tarball=${tarballs[0]}
top=$(basename "$tarball" .tar.gz)
pass "cpack: $(basename "$tarball")"

tar -tzf "$tarball" | grep -v '/$' >"$work/entries"
if grep -v "^$top/" "$work/entries" >"$work/stray"; then
    head "$work/stray"
    fail "entries outside $top/"
fi
sed "s|^$top/||" "$work/entries" | sort >"$work/packed"
if ! diff "$work/files" "$work/packed" >"$work/diff"; then
    head -40 "$work/diff"
    fail "the tarball's files are not the sources' (< only in the sources, > only in the tarball)"
else
    pass "$(wc -l <"$work/packed") files: the sources' and source-commit.txt"
fi
if grep -E '(^|/)(\.git(/|$)|CMakeCache\.txt$|CMakeFiles/)' "$work/packed" >"$work/stray"; then
    head "$work/stray"
    fail "the tarball holds git's files or a build tree"
fi

mkdir "$work/unpacked"
if ! tar -xzf "$tarball" -C "$work/unpacked"; then
    fail "tar -x"
    finish
fi
src=$work/unpacked/$top
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    fail "$work is inside a git checkout: the tarball must build where none is (set TMPDIR)"
    finish
fi
expected="$commit $tree"
if [ "$(cat "$src/source-commit.txt")" = "$expected" ]; then
    pass "source-commit.txt: $expected"
else
    fail "source-commit.txt: '$(cat "$src/source-commit.txt")', expected '$expected'"
fi

# The unpacked sources pass the lint as the checkout does (suite.lint), with
# the linters' settings they carry and every file of theirs, as no git is
# there to list them.
run_for 300 "$src/scripts/suite/lint" "$src"
if [ "$status" -eq 0 ]; then
    pass "lint of the unpacked sources: $(tail -n 1 "$work/out")"
else
    tail -40 "$work/out" "$work/err"
    fail "lint of the unpacked sources: status $status"
fi

# The same MPI library, compiler and instruction set as this build.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
run_for 120 "$cmake" -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DHEAT2D_WERROR=ON \
    -DMPI_EXECUTABLE_SUFFIX="$(cached MPI_EXECUTABLE_SUFFIX)" -DHEAT2D_NATIVE="$(cached HEAT2D_NATIVE)" \
    -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)"
if [ "$status" -ne 0 ]; then
    tail -30 "$work/out" "$work/err"
    fail "configure the unpacked sources"
    finish
fi
run_for 400 nice "$cmake" --build "$work/build" -j "$jobs" --target heat2d-probe probe-reference unit_tests
if [ "$status" -ne 0 ]; then
    tail -30 "$work/out" "$work/err"
    fail "build the unpacked sources"
    finish
fi
pass "configured and built"

run_for 120 "$work/build/tests/unit_tests" --gtest_brief=1
if [ "$status" -ne 0 ] || ! grep -q '^\[  PASSED  \] [0-9]* tests\.$' "$work/out"; then
    tail -30 "$work/out"
    fail "unit tests: status $status"
else
    pass "unit tests: $(grep '^\[==========\]' "$work/out" | tail -1)"
fi

# A row of the digest table: groups of passes in panels, past the overflow.
args=(--nx 20 --ny 101 --passes 150 --depth 4 --panel 32)
run_for 60 "$work/build/tests/probe-reference" 3 "${args[@]}"
cp "$work/out" "$work/reference"
[ "$status" -eq 0 ] || fail "the tarball's probe-reference: status $status"
launch 3 "$HEAT2D_PROBE" "${args[@]}"
cp "$work/out" "$work/ours"
launch 3 "$work/build/heat2d-probe" "${args[@]}"
if [ "$status" -ne 0 ] || [ "$(grep -Ec '^rank [0-2] digest [0-9a-f]{16}$' "$work/out")" -ne 3 ]; then
    fail "the tarball's heat2d-probe: status $status, not 3 digests"
elif ! cmp -s "$work/reference" "$work/out" || ! cmp -s "$work/ours" "$work/out"; then
    diff "$work/reference" "$work/out"
    diff "$work/ours" "$work/out"
    fail "the tarball's digests differ from the reference's or this build's"
else
    pass "digests ${args[*]}: the reference's and this build's"
fi

# The tarball's data: its probe, in the unpacked sources' build tree, finds
# the known digests there and matches them.
launch 2 "$work/build/heat2d-probe" --check --json
if [ "$status" -eq 0 ] && grep -qF '"reference": "match", "known": "match", "known_file": "'"$src/data/known-digests"'"' "$work/out"; then
    pass "the tarball's heat2d-probe --check: its data/known-digests match"
else
    fail "the tarball's heat2d-probe --check: status $status, or not its data/known-digests matched"
fi

if [ "$commit" = unknown ]; then
    words="(commit unknown)"
else
    words="(commit $commit, $tree tree)"
fi
run_for 60 "$work/build/heat2d-probe" --version
if [ "$status" -ne 0 ] || ! head -1 "$work/out" | grep -qF -- "$words"; then
    fail "the tarball's heat2d-probe --version: status $status, not '$words'"
else
    pass "--version: $(head -1 "$work/out")"
fi
finish

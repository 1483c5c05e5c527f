# shellcheck shell=bash
# The tools' --version: two lines on stdout, printed once under the launcher
# and before any MPI work, status 0: heat2d's version and the commit of the
# sources with the state of their tree, then the build type, compiler, flags
# and the kernel path the program's stencil compiled to, which follows its
# flags (the portable and AVX2 variants the tests build say so too).
#   version_test.sh VERSION SOURCE_DIR
source "$(dirname "$0")/../../lib/check.sh"
version=$1
source_dir=$2
[ -n "$version" ] || { fail "no version given"; finish; }
[ -d "$source_dir" ] || { fail "no source directory '$source_dir'"; finish; }

# The commit and tree state the build should have seen.
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$source_dir")" ]; then
    commit=$(git -C "$source_dir" rev-parse --short HEAD)
    if [ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
        tree=clean
    else
        tree=modified
    fi
    source_words="commit $commit, $tree tree"
elif [ -f "$source_dir/source-commit.txt" ]; then
    read -r commit tree <"$source_dir/source-commit.txt"
    source_words="commit $commit, $tree tree"
else
    source_words="commit unknown"
fi

# The host's own kernel path, which -march=native takes.
if grep -qw avx512f /proc/cpuinfo; then
    native=avx512
elif grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then
    native=avx2
else
    native=portable
fi
native_flags=-march=native
# Every build's own flags, and the sanitizer build's, exactly: nothing that
# changes the bits may be among them.
common_flags="-O3 -ffp-contract=off"
if [ "${HEAT2D_SANITIZE_BUILD:-OFF}" = ON ]; then
    common_flags+=" -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
fi
if [ "${HEAT2D_NATIVE_BUILD:-ON}" != ON ]; then
    native=portable
    native_flags=""
fi

# variable | name | kernel path | instruction-set flags
while IFS='|' read -r var name path flags; do
    [ -n "$var" ] || continue
    program=${!var:-}
    if [ -z "$program" ]; then
        echo "no $var in this build: not checked"
        continue
    fi
    if [ "$path" = avx2 ] && ! { grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; }; then
        echo "$var needs avx2 and fma, which this CPU lacks: not checked"
        continue
    fi
    [ "$path" = native ] && path=$native
    [ "$flags" = native ] && flags=$native_flags
    first="$name $version ($source_words)"
    second_pattern="^build: Release, (GNU|Clang) [0-9][0-9.]*, $common_flags${flags:+ $flags}; kernel path: $path\$"
    run_for 30 "$program" --version
    direct_out=$(cat "$work/out")
    direct_status=$status
    launch 2 "$program" --version
    if [ "$status" -ne 0 ] || [ "$direct_status" -ne 0 ]; then
        fail "$name --version: status $status under the launcher, $direct_status alone"
    elif [ "$direct_out" != "$(cat "$work/out")" ]; then
        fail "$name --version: printed otherwise under the launcher (or more than once)"
    elif [ "$(wc -l <"$work/out")" -ne 2 ]; then
        fail "$name --version: expected two lines"
    elif [ "$(head -n 1 "$work/out")" != "$first" ]; then
        echo "expected: $first (a program built before the sources' last commit or change"
        echo "names the sources as they were: build it again)"
        fail "$name --version: first line"
    elif ! sed -n 2p "$work/out" | grep -Eq -- "$second_pattern"; then
        echo "expected: $second_pattern"
        fail "$name --version: build line"
    elif [ -s "$work/err" ]; then
        fail "$name --version: wrote on stderr"
    else
        pass "$name --version: $(sed -n 2p "$work/out")"
    fi
done <<'PROGRAMS'
HEAT2D_PROBE|heat2d-probe|native|native
HEAT2D_BENCH|heat2d-bench|native|native
HEAT2D_PROBE_PORTABLE|heat2d-probe|portable|
HEAT2D_PROBE_AVX2|heat2d-probe|avx2|-mavx2 -mfma -mno-avx512f
PROGRAMS
finish

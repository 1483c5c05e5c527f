# shellcheck shell=bash
# cmake/source_commit.cmake, which every build runs for the commit that
# --version names: the short hash and tree state of a git checkout, a new
# commit or a changed tracked file seen at once, an untracked file ignored,
# the header rewritten only when it changes; a directory that is not the top
# of a checkout read from its source-commit.txt, or "unknown"; and the
# source-commit.txt it writes for a source tarball.
#   source_commit_test.sh CMAKE SOURCE_DIR
source "$(dirname "$0")/../../lib/check.sh"
cmake=$1
script=$2/cmake/source_commit.cmake
[ -x "$cmake" ] || { fail "no cmake '$cmake'"; finish; }
[ -f "$script" ] || { fail "no script '$script'"; finish; }

repo=$work/repo
header=$work/source_commit.hpp
git() { command git -C "$repo" -c user.name=t -c user.email=t@localhost "$@"; }

# commit_of DIR [TEXT|HEADER]: runs the script on DIR; prints "COMMIT TREE" as
# the header or the text file has them.
commit_of() {
    local mode=${2:-HEADER}
    if [ "$mode" = TEXT ]; then
        "$cmake" -DSOURCE_DIR="$1" -DTEXT="$work/text" -P "$script" >"$work/log" 2>&1 &&
            cat "$work/text"
    else
        "$cmake" -DSOURCE_DIR="$1" -DHEADER="$header" -P "$script" >"$work/log" 2>&1 &&
            sed -n 's/^#define HEAT2D_SOURCE_\(COMMIT\|TREE\) "\(.*\)"$/\2/p' "$header" |
            paste -sd' '
    fi
}

expect() { # expect WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then pass "$1: $3"; else fail "$1: '$3', expected '$2'"; cat "$work/log"; fi
}

mkdir -p "$repo/sub"
command git init -q "$repo"
echo one >"$repo/file"
echo sub >"$repo/sub/file"
git add file sub/file && git commit -qm one
first=$(git rev-parse --short HEAD)
expect "a clean checkout" "$first clean" "$(commit_of "$repo")"

touch -d 2000-01-01 "$header"
commit_of "$repo" >/dev/null
expect "the header left alone when nothing changed" 2000 "$(date -r "$header" +%Y)"

echo untracked >"$repo/new"
expect "an untracked file" "$first clean" "$(commit_of "$repo")"
echo two >"$repo/file"
expect "a changed tracked file" "$first modified" "$(commit_of "$repo")"
git commit -qam two
second=$(git rev-parse --short HEAD)
expect "a new commit" "$second clean" "$(commit_of "$repo")"
expect "source-commit.txt written from the checkout" "$second clean" "$(commit_of "$repo" TEXT)"
expect "a directory inside a checkout" "unknown unknown" "$(commit_of "$repo/sub")"

# Source tarballs: no checkout, maybe source-commit.txt.
tarball=$work/tarball
mkdir "$tarball"
expect "no checkout, no source-commit.txt" "unknown unknown" "$(commit_of "$tarball")"
# source-commit.txt | what the build should take from it
while IFS='|' read -r line expected; do
    printf '%s\n' "$line" >"$tarball/source-commit.txt"
    expect "source-commit.txt '$line'" "$expected" "$(commit_of "$tarball")"
done <<'FILES'
b941b1f clean|b941b1f clean
0123456789ab modified|0123456789ab modified
b941b1f|unknown unknown
B941B1F clean|unknown unknown
b941b1f clean; rm -rf /|unknown unknown
FILES
finish

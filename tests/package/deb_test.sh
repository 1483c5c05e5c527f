# shellcheck shell=bash
# CPack's Debian package: Debian's own checker, lintian, finds no error in
# it; its control fields name the package and depend on the MPI launcher and
# library that this build uses and on python3, by names dpkg knows; it
# carries the stripped programs, the runner and its package, rank-meter,
# their gzipped manual pages, the README, the copyright file, the changelog,
# the kept records of full runs and the version in share/heat2d; stripping
# leaves every program its build stamp, the build tree's; and its
# heat2d-probe, unpacked, prints the build tree's digests.
#   deb_test.sh BUILD_DIR CPACK
source "$(dirname "$0")/../lib/check.sh"
build=$1
cpack=$2

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack"
    finish
fi
debs=("$work"/pkg/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -s "${debs[0]}" ]; then
    fail "cpack made ${#debs[@]} .deb files"
    finish
fi
deb=${debs[0]}
pass "cpack: $(basename "$deb")"

# Errors (E:) fail; warnings and notes are shown. Lintian warns when it runs
# as root, which the tests do; that line is not about the package.
if ! command -v lintian >/dev/null; then
    fail "lintian is not installed (scripts/install-deps installs it)"
else
    # lintian leaves a file of its own (mldbm-elf-*) in its TMPDIR: this
    # run's, which goes with it.
    mkdir -p "$work/lintian-tmp"
    TMPDIR="$work/lintian-tmp" lintian --display-info "$deb" 2>&1 |
        grep -v 'running with root privileges' >"$work/lintian"
    if grep -q '^E: ' "$work/lintian"; then
        cat "$work/lintian"
        fail "lintian reports errors"
    else
        pass "lintian: no errors ($(grep -c '^W: ' "$work/lintian") warnings)"
        grep '^[WI]: ' "$work/lintian"
    fi
fi

# owner FILE: the Debian package that holds FILE (symlinks followed).
owner() { dpkg -S "$(readlink -f "$1")" 2>/dev/null | sed -n '1s/[:,].*//p'; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The packages this very build runs on: the launcher the tests use and the
# libmpi the probe loads.
launcher=$(owner "$(command -v "${HEAT2D_LAUNCH%% *}")")
libmpi=$(ldd "$HEAT2D_PROBE" | awk '$1 ~ /^libmpi(ch)?\.so/ {print $3; exit}')
library=$(owner "$libmpi")
# And python3, for bin/heat2d-run and libexec/heat2d/bounded-job.
for pkg in "$launcher" "$library" python3; do
    if [ -z "$pkg" ]; then
        fail "cannot tell which package holds the MPI launcher or library"
    elif ! grep -Eq "(^|, )$pkg( \(|,|$)" <<<"$depends"; then
        fail "Depends does not name $pkg"
    else
        pass "Depends names $pkg"
    fi
done
# Every name in Depends is a real package of this system.
unknown=""
# shellcheck disable=SC2013 # words: sed turns the separators into spaces
for pkg in $(sed -E 's/\([^)]*\)//g; s/[,|]/ /g' <<<"$depends"); do
    dpkg-query -W "$pkg" >/dev/null 2>&1 || unknown+=" $pkg"
done
if [ -n "$unknown" ]; then
    fail "Depends names unknown packages:$unknown"
else
    pass "Depends names known packages"
fi

if [ "$(dpkg-deb -f "$deb" Package)" = heat2d ] && [ -n "$(dpkg-deb -f "$deb" Version)" ] &&
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ]; then
    pass "Package, Version, Maintainer"
else
    fail "control fields: $(dpkg-deb -f "$deb")"
fi

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
programs=(heat2d heat2d-probe)
[ -n "${HEAT2D_BENCH:-}" ] && programs+=(heat2d-bench)
for f in "${programs[@]/#/./usr/bin/}" "${programs[@]/%/.1.gz}" ./usr/share/doc/heat2d/README.md \
    ./usr/share/doc/heat2d/copyright ./usr/share/doc/heat2d/changelog.gz \
    ./usr/bin/heat2d-run heat2d-run.1.gz ./usr/libexec/heat2d/bounded-job ./usr/libexec/heat2d/rank-meter \
    ./usr/libexec/heat2d/heat2d_run/jobs.py ./usr/libexec/heat2d/heat2d_run/main.py \
    ./usr/share/heat2d/full-runs.jsonl ./usr/share/heat2d/version \
    ./usr/share/heat2d/known-digests; do
    [[ $f == *.1.gz ]] && f=./usr/share/man/man1/$f
    if grep -qxF "$f" "$work/contents"; then
        pass "package holds $f"
    else
        fail "package lacks $f"
    fi
done

dpkg-deb -x "$deb" "$work/root"
# stamp FILE: the build stamp's text in FILE, marker to NUL.
stamp() { grep -ao 'heat2d-build-stamp:{[^}]*}' "$1"; }
for prog in "${programs[@]/#/bin/}" libexec/heat2d/rank-meter; do
    packaged="$work/root/usr/$prog"
    case ${prog##*/} in
    heat2d-probe) var=HEAT2D_PROBE ;;
    heat2d-bench) var=HEAT2D_BENCH ;;
    rank-meter) var=HEAT2D_RANK_METER ;;
    *) var=HEAT2D ;;
    esac
    if readelf -S "$packaged" | grep -q '\.symtab'; then
        fail "packaged $prog keeps its symbol table"
    elif [ -z "$(stamp "$packaged")" ] || [ "$(stamp "$packaged")" != "$(stamp "${!var}")" ]; then
        fail "packaged $prog: its stamp '$(stamp "$packaged")' is not the build tree's"
    else
        pass "packaged $prog stripped, its stamp kept"
    fi
done
if zcat "$work/root/usr/share/doc/heat2d/changelog.gz" | head -n 1 |
    grep -qF "heat2d ($(dpkg-deb -f "$deb" Version))"; then
    pass "changelog's latest entry is the package's version"
else
    fail "changelog's latest entry is not version $(dpkg-deb -f "$deb" Version)"
fi
args=(--nx 4 --ny 7 --passes 25)
launch 2 "$HEAT2D_PROBE" "${args[@]}"
cp "$work/out" "$work/expected"
launch 2 "$work/root/usr/bin/heat2d-probe" "${args[@]}"
if [ "$status" -eq 0 ] && [ -s "$work/expected" ] && cmp -s "$work/expected" "$work/out"; then
    pass "packaged heat2d-probe: same digests"
else
    fail "packaged heat2d-probe: status $status or digests differ"
fi
# The unpacked probe's check finds the packaged known digests beside it.
launch 2 "$work/root/usr/bin/heat2d-probe" --check --json
if [ "$status" -eq 0 ] && grep -qF '"reference": "match", "known": "match", "known_file": "'"$work/root/usr/share/heat2d/known-digests"'"' "$work/out"; then
    pass "packaged heat2d-probe --check: the packaged known digests match"
else
    fail "packaged heat2d-probe --check: status $status, or not the packaged known digests matched"
fi
finish

# CPack's Debian package: its control fields name the package and depend on
# the MPI launcher and library that this build uses, by names dpkg knows; it
# carries the programs and the README; and its heat2d-probe, unpacked, prints
# the build tree's digests.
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

# owner FILE: the Debian package that holds FILE (symlinks followed).
owner() { dpkg -S "$(readlink -f "$1")" 2>/dev/null | sed -n '1s/[:,].*//p'; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The packages this very build runs on: the launcher the tests use and the
# libmpi the probe loads.
launcher=$(owner "$(command -v "${HEAT2D_LAUNCH%% *}")")
libmpi=$(ldd "$HEAT2D_PROBE" | awk '$1 ~ /^libmpi(ch)?\.so/ {print $3; exit}')
library=$(owner "$libmpi")
for pkg in "$launcher" "$library"; do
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
for f in "${programs[@]/#/./usr/bin/}" ./usr/share/doc/heat2d/README.md; do
    if grep -qxF "$f" "$work/contents"; then
        pass "package holds $f"
    else
        fail "package lacks $f"
    fi
done

dpkg-deb -x "$deb" "$work/root"
args=(--nx 4 --ny 7 --passes 25)
launch 2 "$HEAT2D_PROBE" "${args[@]}"
cp "$work/out" "$work/expected"
launch 2 "$work/root/usr/bin/heat2d-probe" "${args[@]}"
if [ "$status" -eq 0 ] && [ -s "$work/expected" ] && cmp -s "$work/expected" "$work/out"; then
    pass "packaged heat2d-probe: same digests"
else
    fail "packaged heat2d-probe: status $status or digests differ"
fi
finish

# shellcheck shell=bash
# The build stamp, read out of each program's file with a byte search, as
# heat2d-run reads it: every program of the package (and each heat2d-probe
# the tests build with other flags) carries exactly one, whose JSON parses,
# has the stamp's keys in order and names the program; it says what
# --version says of the build; heat2d's, the bench's and the known-digest
# maker's equal the probe's but for "program", rank-meter's too but for its
# MPI library, none; the MPI library is the launcher's own version; a
# stripped copy keeps it. The tests' own programs carry none.
source "$(dirname "$0")/../../lib/check.sh"
launcher=${HEAT2D_LAUNCH%% *}
run_for 30 "$launcher" --version
launcher_version=$(cat "$work/out")

# variable | name in the stamp (programs without one: "none")
programs=()
while IFS='|' read -r var name; do
    [ -n "$var" ] || continue
    if [ -z "${!var:-}" ]; then
        case $var in
        HEAT2D_PROBE_PORTABLE | HEAT2D_PROBE_AVX2) echo "no $var in this build: not checked" ;;
        *) fail "\$$var is not set" ;;
        esac
        continue
    fi
    programs+=("$name=${!var}")
done <<'PROGRAMS'
HEAT2D|heat2d
HEAT2D_PROBE|heat2d-probe
HEAT2D_BENCH|heat2d-bench
HEAT2D_KNOWN_DIGESTS_PROGRAM|heat2d-known-digests
HEAT2D_RANK_METER|rank-meter
HEAT2D_PROBE_PORTABLE|heat2d-probe
HEAT2D_PROBE_AVX2|heat2d-probe
HEAT2D_SMALL|none
HEAT2D_SMALL_DIGEST|none
HEAT2D_GROUPED_DIGEST|none
PROBE_REFERENCE|none
HEAT2D_PROBE_FAULTY|none
PROGRAMS

strip -o "$work/heat2d-stripped" "$HEAT2D" || fail "strip"
programs+=("heat2d=$work/heat2d-stripped")

if python3 - "$HEAT2D_MPI_FLAVOUR" "$launcher_version" "${programs[@]}" >"$work/why" 2>&1 <<'PY'; then
import json, re, subprocess, sys

MARKER = b"heat2d-build-stamp:"
KEYS = ["program", "version", "commit", "tree", "build_type", "compiler", "flags",
        "kernel_path", "mpi_library"]
flavour, launcher_version = sys.argv[1], sys.argv[2]
problems = []
stamps = {}


def stamp_of(path):
    """The stamp's object, None for a file without one; the problem, if any."""
    data = open(path, "rb").read()
    if data.count(MARKER) == 0:
        return None, None
    if data.count(MARKER) != 1:
        return None, f"{data.count(MARKER)} markers, not one"
    start = data.index(MARKER) + len(MARKER)
    end = data.find(b"\0", start)
    text = data[start:end]
    if end < 0 or b"\n" in text:
        return None, "no one-line JSON ended by a NUL"
    return json.loads(text), None


def version_of(path, name, s):
    """--version's text as the stamp's build gives it, and the program's own."""
    source = ("commit unknown" if s["commit"] == "unknown" else f"commit {s['commit']}"
              if s["tree"] == "unknown" else f"commit {s['commit']}, {s['tree']} tree")
    want = (f"{name} {s['version']} ({source})\nbuild: {s['build_type']}, {s['compiler']}, "
            f"{s['flags']}; kernel path: {s['kernel_path']}\n")
    return want, subprocess.run([path, "--version"], capture_output=True, text=True).stdout


for item in sys.argv[3:]:
    name, path = item.split("=", 1)
    stamp, problem = stamp_of(path)
    if problem:
        problems.append(f"{path}: {problem}")
        continue
    if name == "none":
        if stamp is not None:
            problems.append(f"{path}: a test's program with a stamp: {stamp}")
        continue
    if stamp is None:
        problems.append(f"{path}: no stamp")
        continue
    if list(stamp) != KEYS or not all(isinstance(v, str) and v for v in stamp.values()):
        problems.append(f"{path}: keys or values: {stamp}")
        continue
    if stamp["program"] != name:
        problems.append(f"{path}: names {stamp['program']}, not {name}")
    if name in ("heat2d-probe", "heat2d-bench", "rank-meter"):
        want, got = version_of(path, name, stamp)
        if want != got:
            problems.append(f"{path}: --version says\n{got}not, as the stamp does,\n{want}")
    stamps.setdefault(name, []).append(stamp)
    print(f"{path}: {json.dumps(stamp)}")


def but(stamp, *keys):
    return {k: v for k, v in stamp.items() if k not in keys}


if "heat2d-probe" not in stamps:
    problems.append("no stamp of heat2d-probe to compare with")
    stamps["heat2d-probe"] = [dict.fromkeys(KEYS, "")]
probe = stamps["heat2d-probe"][0]
for name in ("heat2d", "heat2d-bench", "heat2d-known-digests"):
    for s in stamps.get(name, []):
        if but(s, "program") != but(probe, "program"):
            problems.append(f"{name}'s stamp is not the probe's but for the name: {s}")
for s in stamps.get("rank-meter", []):
    if but(s, "program", "mpi_library") != but(probe, "program", "mpi_library") or \
            s["mpi_library"] != "none":
        problems.append(f"rank-meter's stamp is not the probe's but for name and MPI: {s}")
library = re.fullmatch(r"(Open MPI|MPICH) (\d+\.\d+(\.\d+)?)", probe["mpi_library"])
if not library or library.group(1) != {"openmpi": "Open MPI", "mpich": "MPICH"}[flavour]:
    problems.append(f"mpi_library {probe['mpi_library']!r} is not this build's {flavour}")
elif library.group(2) not in launcher_version:
    problems.append(f"mpi_library {probe['mpi_library']!r}: the launcher says {launcher_version!r}")
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
    cat "$work/why"
    pass "every program's stamp"
else
    cat "$work/why"
    fail "the stamps"
fi
finish

# shellcheck shell=bash
# The manual pages as they are installed (gzipped): man renders each without
# a warning, and each names exactly the options its program accepts, in the
# synopsis and in OPTIONS, as the program's own usage line gives them
# (heat2d takes none); the bench's page explains, under FIGURES, every figure
# that its summary prints.
#   man_pages_test.sh BUILD_DIR
source "$(dirname "$0")/../lib/check.sh"
build=$1

# options TEXT: the distinct long options named in TEXT, one a line, sorted.
options() { grep -oE -- '--[a-z][a-z-]*' <<<"$1" | sort -u; }

# section PAGE NAME: the rendered text of one section of PAGE.
section() {
    awk -v name="$2" '/^[A-Z][A-Z ]*$/ { on = ($0 == name); next } on' "$work/$1.txt"
}

while read -r program binary; do
    [ -n "$program" ] || continue
    page="$build/gzipped/$program.1.gz"
    if [ ! -s "$page" ]; then
        fail "$program: no manual page $page"
        continue
    fi
    # man-db renders plain text when its output is not a terminal.
    if ! MANWIDTH=200 man --warnings -l "$page" >"$work/$program.txt" 2>"$work/$program.warn" ||
        [ -s "$work/$program.warn" ]; then
        cat "$work/$program.warn"
        fail "$program: man warns or fails"
        continue
    fi
    if [ -n "$binary" ]; then
        usage=$("${!binary}" --help | head -n 1)
    else
        usage=""
    fi
    expected=$(options "$usage")
    for part in SYNOPSIS OPTIONS; do
        named=$(options "$(section "$program" "$part")")
        if [ -z "$(section "$program" "$part")" ]; then
            fail "$program: no $part section"
        elif [ "$named" != "$expected" ]; then
            diff <(echo "$expected") <(echo "$named")
            fail "$program: $part names other options than the usage line"
        else
            pass "$program: $part names the options ($(paste -sd' ' <<<"$named"))"
        fi
    done
done <<'PAGES'
heat2d
heat2d-probe HEAT2D_PROBE
heat2d-bench HEAT2D_BENCH
heat2d-run HEAT2D_RUN
PAGES

# The labels of the bench's summary and of --per-rank: each figure's line
# starts with one, followed by two spaces, or by its number (pass / read
# floor 1.23). The header lines before the first blank line name the run, not
# a figure.
launch 2 "$HEAT2D_BENCH" --nx 8 --ny 64 --passes 2 --per-rank
labels=$(sed -n '/^$/,$p' "$work/out" |
    grep -oP '^ {0,2}\K[A-Za-z][A-Za-z ,/]*?[A-Za-z](?= {2,}| [0-9]| n/a)')
figures=$(section heat2d-bench FIGURES)
unexplained=""
while read -r label; do
    grep -qF -- "$label" <<<"$figures" || unexplained+=" '$label'"
done <<<"$labels"
if [ "$status" -ne 0 ] || [ "$(wc -l <<<"$labels")" -lt 20 ]; then
    fail "heat2d-bench: summary with status $status and only these labels: $labels"
elif [ -n "$unexplained" ]; then
    fail "heat2d-bench: FIGURES does not explain$unexplained"
else
    pass "heat2d-bench: FIGURES explains the summary's $(wc -l <<<"$labels") figures"
fi
finish

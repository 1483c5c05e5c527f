"""What the pre-run check (heat2d-probe --check --json on the job's ranks
and hosts) found: whether every rank computed the serial reference's bits
and what the shipped digests said. The runner reads the record of the
check it has just run, of the probe beside its heat2d: of this schema
alone."""

SCHEMA = 3


def differing(check, key):
    """The cases whose digests differ from the reference's (KEY
    "reference") or the shipped ones ("known"), each with its ranks."""
    ranks_key = "differing_ranks" if key == "reference" else "known_differing_ranks"
    texts = []
    for case in check.get("cases") or []:
        if case.get(key) == "differ":
            ranks = ", ".join(map(str, case.get(ranks_key) or [])) or "?"
            texts.append(f"{case.get('name', '?')} (rank(s) {ranks})")
    return texts


def outcome(check, status):
    """("match" | "differ" | "failed", what it says) for the check's record
    CHECK (None: none found) and the launcher's STATUS."""
    if check is None:
        return "failed", f"the pre-run check ended with status {status} and no record"
    if check.get("check_schema") != SCHEMA:
        return "failed", (f"the pre-run check's record is of check_schema "
                          f"{check.get('check_schema')}, not {SCHEMA}: a heat2d-probe of another "
                          "version than this runner's")
    if check.get("reference") == "differ":
        return "differ", ("the pre-run check computed other bits than the serial reference: "
                          + "; ".join(differing(check, "reference") or ["?"]))
    if check.get("known") == "differ":
        return "differ", ("the pre-run check's digests differ from the shipped ones after an "
                          "initial field that matched them: "
                          + "; ".join(differing(check, "known") or ["?"]))
    if status == 1:
        return "differ", ("the pre-run check failed (status 1), reference "
                          f"'{check.get('reference')}'")
    if check.get("reference") != "match" or status != 0:
        return "failed", (f"the pre-run check ended with status {status}, reference "
                          f"'{check.get('reference')}'")
    cases = check.get("cases") or []
    return "match", (f"every rank matched the serial reference ({check.get('ranks')} ranks, "
                     f"{len(cases)} case{'s' * (len(cases) != 1)}, "
                     f"{check.get('seconds') or 0:.2g} s)")


def known_note(check):
    """What the shipped digests said when they did not simply match."""
    if check is None or check.get("reference") != "match":
        return None
    if check.get("known") == "initial":
        return ("the digests shipped with the program differ in "
                + "; ".join(differing(check, "known"))
                + ": another math library's last bit, not a failure (the serial reference on "
                  "these nodes, with the same library, matched)")
    if check.get("known") == "none":
        return "no shipped digests for these cases to compare with"
    return None


def facts(check, status, result):
    """The check as the record keeps it."""
    if check is None:
        return {"outcome": result, "status": status, "schema": None, "reference": None,
                "known": None, "differing": [], "known_differing": [], "seconds": None,
                "reference_build": None}
    return {"outcome": result, "status": status, "schema": check.get("check_schema"),
            "reference": check.get("reference"), "known": check.get("known"),
            "differing": differing(check, "reference"),
            "known_differing": differing(check, "known"), "seconds": check.get("seconds"),
            "reference_build": check.get("reference_build")}

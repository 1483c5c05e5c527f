# Prints the first line of every invalid read or write in valgrind memcheck
# logs that lies in heat2d's own code, and nothing for the MPI library's.
#   awk -v src=SOURCE_DIR/ -v bins="PROGRAM..." -f valgrind_ours.awk LOGS...
# A report is ours when its first stack frame outside the C and C++ run-time
# libraries (memcpy and the like) lies in one of our programs or sources; the
# frames after the "Address ..." line are the allocation's, not the access's.
function ours(loc,    n, i, b) {
    if (index(loc, "(" src) == 1) {
        return 1
    }
    n = split(bins, b, " ")
    for (i = 1; i <= n; i++) {
        if (loc == "(in " b[i] ")") {
            return 1
        }
    }
    return 0
}
function runtime(loc) {
    return loc ~ /vgpreload|\/libc\.so|\/libstdc\+\+\.so|\/libm\.so|\/ld-linux/
}
/^==[0-9]+== Invalid (read|write)/ {
    head = $0
    open = 1
    next
}
open && /^==[0-9]+== +(at|by) 0x/ {
    # Where the frame lies: its last parenthesised group, a source position
    # with debug information, "(in OBJECT)" without.
    if (!match($0, /\([^()]*\)$/)) {
        open = 0
        next
    }
    loc = substr($0, RSTART, RLENGTH)
    if (ours(loc)) {
        print head
        open = 0
    } else if (!runtime(loc)) {
        open = 0
    }
    next
}
{ open = 0 }

// heat2d-bench's summary and per-rank texts, every figure read from the
// record's table by its key.
#include "bench/bench_summary.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "bench/bench_figures.hpp"

namespace heat2d {

namespace {

// printf into a std::string; the compiler checks each format against its
// arguments.
[[gnu::format(printf, 1, 2)]] std::string text(const char* format, ...) {
    // The arguments are walked twice, once to measure the text and once to write it. A va_list
    // cannot be read again after vsnprintf has used it, hence the copy, which must be made before
    // the first call.
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative n means that the format failed. The string is then empty, and the second call has
    // room for the terminator alone.
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    // The size passed counts the terminating null, which vsnprintf writes over the string's own.
    // Without the + 1 the last character would be cut off.
    std::vsnprintf(s.data(), s.size() + 1, format, again);
    va_end(again);
    return s;
}

// A figure with `decimals` decimals and its unit, if any; "n/a" where it
// could not be measured.
std::string fixed(double value, int decimals, const char* unit = "") {
    if (!std::isfinite(value)) {
        return "n/a";
    }
    // The separating space is printed only together with a unit, so a bare ratio has no trailing
    // blank.
    return text("%.*f%s%s", decimals, value, *unit == '\0' ? "" : " ", unit);
}

// A time with a unit that keeps three decimals meaningful.
std::string seconds_text(double s) {
    if (!std::isfinite(s)) {
        return "n/a";
    }
    // The unit follows the size of the value: 2.5 gives "2.500 s", 0.0123 gives "12.300 ms" and
    // 0.00002 gives "20.000 us".
    if (s >= 1.0) {
        return text("%.3f s", s);
    }
    if (s >= 1e-3) {
        return text("%.3f ms", s * 1e3);
    }
    return text("%.3f us", s * 1e6);
}

// One labelled line: the figures, then what they are where the label does
// not say it. A line of a section is indented under the section's title.
std::string line(const char* label, const std::string& figures, const std::string& note = "") {
    // The two leading spaces and the 17-column label put the figures in the same column as
    // title_line's 19-column label, so both widths must change together. The temporary string
    // behind the note's c_str() lives until text has returned.
    return text("  %-17s %s%s\n", label, figures.c_str(),
                note.empty() ? "" : ("   (" + note + ")").c_str());
}

// Unlike line, this starts at the left margin and prints its note unconditionally.
std::string title_line(const char* label, const std::string& figures, const std::string& note) {
    return text("%-19s %s   (%s)\n", label, figures.c_str(), note.c_str());
}

// The cast gives the exact type that %lld expects, whatever integer type the table returns.
long long whole(const figure_table& t, const char* key) {
    return static_cast<long long>(t.count(key));
}

// Returns the lines that identify the run: its size, the host, the build and the grouping. The nx
// figure is rows minus one, so the cell count adds one back: nx 624 with ny 10000 is shown as 625
// x 10000.
std::string summary_header(const figure_table& t) {
    const long long depth = whole(t, "group_depth");
    const long long panel = whole(t, "panel_columns");
    std::string s = text("heat2d-bench: %lld ranks, %lld x %lld cells per rank (nx %lld, ny %lld), "
                         "%lld timed passes after %lld warm-up\n",
                         whole(t, "ranks"), whole(t, "nx") + 1, whole(t, "ny"), whole(t, "nx"),
                         whole(t, "ny"), whole(t, "passes"), whole(t, "warmup_passes"));
    s += text("  on %s (%s, %lld cores online); %s\n", t.text("host").c_str(),
              t.text("cpu").c_str(), whole(t, "cores"), t.text("mpi_library").c_str());
    s += text("  heat2d %s (commit %s, %s tree), %s build: %s, %s, kernel path %s; %s\n",
              t.text("version").c_str(), t.text("commit").c_str(), t.text("tree").c_str(),
              t.text("build_type").c_str(), t.text("compiler").c_str(), t.text("flags").c_str(),
              t.text("kernel_path").c_str(), t.text("timestamp").c_str());
    // describe_run records a panel count of 0 for plain passes and for panels at least as wide as
    // the block, so a positive count here means that the rows really are split. A depth of 1 ends
    // in the last branch.
    if (depth > 1 && panel > 0) {
        s += text("  groups of %lld passes, panels of %lld columns\n", depth, panel);
    } else if (depth > 1) {
        s += text("  groups of %lld passes, whole rows\n", depth);
    } else {
        s += "  plain passes\n";
    }
    return s;
}

// Every value comes from the table already computed. The work here is choosing units and notes, so
// a change to what a key means must be matched in the note beside it.
std::string summary_passes(const figure_table& t) {
    std::string s = "Passes (each rank timing its own at the points of the pass schedule)\n";
    s += line("median pass", seconds_text(t.number("pass_seconds_median")),
              "the slowest rank's median");
    s += line("mean pass", seconds_text(t.number("pass_seconds_mean")),
              "timed span / passes: the job's pace");
    s += line("max pass", seconds_text(t.number("pass_seconds_max")),
              "the longest pass of any rank");
    s += line("cell updates", fixed(t.number("glups"), 3, "GLUP/s"),
              "10^9 cells per second at the median pass");
    // The record holds a fraction and the text shows a percentage: 0.042 becomes "4.2 %".
    s += line("exchange share", fixed(100.0 * t.number("exchange_share"), 1, "%"),
              "of pass time in the row exchange, waiting included");
    s += line("step per rank",
              text("%s median rank, %s slowest (rank %lld): %s x",
                   seconds_text(t.number("step_seconds_rank_median")).c_str(),
                   seconds_text(t.number("step_seconds_rank_max")).c_str(),
                   whole(t, "slowest_step_rank"), fixed(t.number("step_imbalance"), 2).c_str()),
              "--per-rank tells why");
    return s;
}

// The table names the floor that the pass was set against. "read" goes with a field that stood
// still, and any other name gets the note for a changing field.
std::string summary_memory(const figure_table& t) {
    const bool standing = t.text("floor") == "read";
    std::string s =
        text("Memory (every rank at once over its two grids, best of %d)\n", memory_repeats);
    s += line("read only", fixed(t.number("read_gbs"), 2, "GB/s"),
              "bytes read per second, all ranks");
    s += line("copy, normal", fixed(t.number("copy_gbs_normal"), 2, "GB/s"),
              "bytes read + written per second, all ranks");
    s += line("copy, streaming", fixed(t.number("copy_gbs_nontemporal"), 2, "GB/s"),
              "non-temporal stores, bypassing the caches");
    // The note is built by text first and then printed by line through %s, so the percent sign
    // that %% leaves in it is not read as a format again.
    s += line("pass / floor", fixed(t.number("floor_ratio"), 2),
              text("%s floor: %s; %s %% of its speed", t.text("floor").c_str(),
                   standing ? "the field stood still in the timed passes"
                            : "the field changed in the timed passes",
                   fixed(t.number("percent_of_floor"), 0).c_str()));
    return s;
}

// An in-cache rate's figures; "n/a" where a NaN block did not stand still.
std::string rate_text(double glups) {
    return fixed(glups, 3, "GLUP/s per rank");
}

// The two figures on the standing field may be NaN, when the block was still changing after the
// passes allowed it. They are fetched up front because each one also decides its note.
std::string summary_in_cache(const figure_table& t) {
    const char* not_standing = "the block did not stand still";
    const double nan_step = t.number("cache_step_glups_nan");
    const double group = t.number("cache_group_glups_nan");
    std::string s = "In cache (each rank alone on its core, median of ranks)\n";
    s += line("step, finite", rate_text(t.number("cache_step_glups_finite")),
              "the plain step, explicit_step, on the initial field");
    // rate_text turns a NaN into "n/a", and the same test swaps the note, so that the reader sees
    // why the figure is absent.
    s += line("step, NaN", rate_text(nan_step),
              std::isnan(nan_step)
                  ? not_standing
                  : "the same on the standing field: NaN inside, the edge values 0.0");
    s += line("group path, NaN", rate_text(group),
              std::isnan(group) ? not_standing : "heat2d's groups of passes, standing field");
    s += line("arithmetic floor", fixed(t.number("arithmetic_floor_ns_per_cell"), 3, "ns per cell"),
              text("%.0f vector operations per %lld cells at the FMA rate", kernel_vector_ops,
                   whole(t, "vector_width")));
    // The three ratios divide time per cell by the floor on the line above, so a value of 2.00
    // means twice the floor's time.
    s += line("in cache / floor",
              text("%s step finite, %s step NaN, %s group path",
                   fixed(t.number("arithmetic_floor_ratio_finite"), 2).c_str(),
                   fixed(t.number("arithmetic_floor_ratio_nan"), 2).c_str(),
                   fixed(t.number("arithmetic_floor_ratio_group"), 2).c_str()),
              "time per cell / arithmetic floor");
    // Subnormal operands can slow arithmetic greatly, so a count other than zero puts the rates in
    // doubt. With a count of zero the line is left out.
    if (t.count("cache_subnormals") != 0) {
        s +=
            text("  warning: %lld subnormal values in the blocks; the in-cache rates are too low\n",
                 whole(t, "cache_subnormals"));
    }
    return s;
}

// Why the sample is too short to trust, where it is.
std::string short_sample_warning(const figure_table& t) {
    if (!t.flag("sample_too_short")) {
        // An empty string lets the caller append the result without a test of its own.
        return "";
    }
    const long long passes = whole(t, "passes");
    const long long depth = whole(t, "group_depth");
    // The pass count is checked first: 5 passes at depth 8 are reported as fewer than a group,
    // however long they took. Otherwise the sample's time is named against the minimum number of
    // clock ticks.
    return "  warning: the sample is too short to trust: " +
           (passes < depth
                ? text("%lld passes, fewer than a group of %lld", passes, depth)
                : text("%s, under %.0f ticks of the system's clock, in which it shares the cores",
                       seconds_text(t.number("sample_seconds")).c_str(), sample_min_ticks)) +
           "; give more --passes or --seconds\n";
}

// Whether other work took cores that the job needs: other processes beyond
// the free cores, or the host beyond this virtual machine's share.
std::string busy_warning(const figure_table& t) {
    const bool busy = t.flag("machine_busy");
    const bool steal = t.flag("steal_busy");
    if (!busy && !steal) {
        return "";
    }
    // Starting from a std::string makes each + a concatenation, as two plain character pointers
    // cannot be added. The "; " appears only when both causes are present.
    return std::string("  warning: ") +
           (busy ? "the machine is busy: other processes took more than its free cores" : "") +
           (busy && steal ? "; " : "") +
           (steal ? text("the host took %s cores of this virtual machine (steal time)",
                         fixed(t.number("steal_cores"), 2).c_str())
                  : "") +
           ", so the passes, and the estimate, are slower than on a quiet machine\n";
}

// The run's estimate from the sample, its spread and what it rests on, and
// whether other work on the host took cores that the job needs.
std::string summary_estimate(const figure_table& t) {
    // A NaN target means that no sample length is on record, and the sample line then gives the
    // pass count without "for about".
    const double target = t.number("sample_target_seconds");
    // The estimate is shown twice, as a rounded duration for reading and in whole seconds inside
    // the note, beside the terms it is made of.
    std::string s =
        title_line("Full run estimate", format_duration(t.number("full_run_seconds_estimate")),
                   text("%.0f s: setup + %lld x %s, the mean pass with %lld of %lld passes trimmed",
                        t.number("full_run_seconds_estimate"), whole(t, "full_run_passes"),
                        seconds_text(t.number("pass_seconds_trimmed_mean")).c_str(),
                        whole(t, "trimmed_passes"), whole(t, "passes")));
    // The low and high ends are formatted separately, so they may carry different units, such as
    // "58.0 s to 1 min 4 s".
    s += line("spread",
              format_duration(t.number("full_run_seconds_low")) + " to " +
                  format_duration(t.number("full_run_seconds_high")),
              "the estimates from the sample's four quarters");
    s += line("floor", format_duration(t.number("full_run_floor_seconds")),
              "half the full run's passes at the fastest in-cache speed: no real run is shorter");
    s += line("setup", seconds_text(t.number("setup_seconds")),
              "the rank's block: its grids and initial field, slowest rank");
    s += line("sample", seconds_text(t.number("sample_seconds")) + " of timed passes",
              std::isnan(target) ? text("%lld passes", whole(t, "passes"))
                                 : text("%lld passes, for about %s", whole(t, "passes"),
                                        seconds_text(target).c_str()));
    s += line("other processes",
              text("%s cores; %lld free (%lld cores, %lld ranks on rank 0's host)",
                   fixed(t.number("other_cpu_cores"), 2).c_str(), whole(t, "free_cores"),
                   whole(t, "cores"), whole(t, "host_ranks")),
              "over " + seconds_text(t.number("load_seconds")) + " from the first timed pass");
    s += line("steal time", fixed(t.number("steal_cores"), 2, "cores"),
              "what the host took of this virtual machine over the same span");
    // The warnings come last, each a full line or nothing at all, so a clean sample on a quiet
    // machine ends with the steal time.
    return s + short_sample_warning(t) + busy_warning(t);
}

} // namespace

// Gives a duration in one or two units, coarser as it grows. The branches run from the shortest to
// the longest, and each relies on the earlier ones having returned. Negative, infinite and NaN
// values give "unknown".
std::string format_duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) {
        return "unknown";
    }
    // Each branch decides on the value as it will be shown, so that rounding
    // never prints "60 s" or "60 min".
    if (seconds < 0.9995) {
        // The limit is where %.0f would start to show 1000: 0.9994 s prints "999 ms", and 0.9995 s
        // goes on to the next branch as "1.0 s".
        return text("%.0f ms", seconds * 1e3);
    }
    // 59.94 prints as "59.9 s". From 59.95 one decimal would show 60.0, so the value passes on and
    // becomes "1 min 0 s".
    if (seconds < 59.95) {
        return text("%.1f s", seconds);
    }
    // Rounding comes before the test, so 3599.6 s counts as 3600 and is shown as "1 h 0 min"
    // instead of "60 min 0 s".
    const long long s = std::llround(seconds);
    if (s < 3600) {
        return text("%lld min %lld s", s / 60, s % 60);
    }
    // Minutes are rounded from the original value and not from s, which avoids rounding twice.
    // 86,370 s is 1439.5 minutes, rounds to 1440, fails the test below and comes out as "1 d 0 h".
    const long long min = std::llround(seconds / 60.0);
    if (min < 24 * 60) {
        return text("%lld h %lld min", min / 60, min % 60);
    }
    const long long h = std::llround(seconds / 3600.0);
    // 100,000 s is 27.8 hours, rounds to 28 and prints as "1 d 4 h".
    return text("%lld d %lld h", h / 24, h % 24);
}

// Each section ends with its own line break, so the added one makes a blank line between sections.
std::string format_summary(const figure_table& t) {
    return summary_header(t) + "\n" + summary_passes(t) + "\n" + summary_memory(t) + "\n" +
           summary_in_cache(t) + "\n" + summary_estimate(t);
}

namespace {

// Which part of the slowest rank's step makes it slow, and how much of that
// its core's own speed explains.
std::string per_rank_slowest(const figure_table& t) {
    // The same key names the slowest rank in the summary's "step per rank" line, so both texts
    // speak of one rank.
    const long long r = whole(t, "slowest_step_rank");
    const auto seconds = [&](const char* key) { return seconds_text(t.number(key)); };
    std::string s = "Slowest rank (its step against its core's in-cache speed; medians per pass)\n";
    s += line("step parts", text("rank %lld: interior %s, bands %s, exchange %s", r,
                                 seconds("slowest_step_interior_seconds").c_str(),
                                 seconds("slowest_step_bands_seconds").c_str(),
                                 seconds("slowest_step_exchange_seconds").c_str()));
    // The empty label is still padded to its full width, which sets the medians directly under the
    // slowest rank's parts for comparison.
    s += line("", text("median of ranks: interior %s, bands %s, exchange %s",
                       seconds("step_interior_seconds_rank_median").c_str(),
                       seconds("step_bands_seconds_rank_median").c_str(),
                       seconds("exchange_seconds_rank_median").c_str()));
    s +=
        line("step bound",
             text("%s rank %lld, %s median of ranks", seconds("slowest_step_bound_seconds").c_str(),
                  r, seconds("step_bound_seconds_rank_median").c_str()),
             "its block at its own in-cache step speed, all ranks at once");
    // The first ratio holds the rank against what its own core can do, the second against the
    // median core. A low first and a high second point to a slow core and not to waiting or
    // memory.
    s += line("step / bound",
              text("%s rank %lld against its own bound, %s against the median bound; %s median "
                   "rank",
                   fixed(t.number("slowest_step_bound_ratio"), 2).c_str(), r,
                   fixed(t.number("slowest_step_median_bound_ratio"), 2).c_str(),
                   fixed(t.number("step_bound_ratio_rank_median"), 2).c_str()));
    // Splits the imbalance into a factor for the core's speed and one for what remains, for
    // example 1.25 = 1.10 x 1.14. Each number is rounded separately, so the printed product can
    // differ in the last digit.
    s += line("imbalance",
              text("%s x = %s x its core's speed x %s x the rest",
                   fixed(t.number("step_imbalance"), 2).c_str(),
                   fixed(t.number("step_imbalance_bound"), 2).c_str(),
                   fixed(t.number("step_imbalance_rest"), 2).c_str()),
              "slowest / median step");
    // Comparing the rate alone with the rate all at once shows how much the rank's core loses
    // while the others work.
    s += line("cache step alone",
              text("%s GLUP/s rank %lld (%s all at once); median of ranks %s",
                   fixed(t.number("slowest_step_cache_step_glups_alone"), 3).c_str(), r,
                   fixed(t.number("slowest_step_cache_step_glups"), 3).c_str(),
                   fixed(t.number("cache_step_glups_alone"), 3).c_str()),
              "each rank alone in turn");
    return s;
}

} // namespace

// Puts the slowest rank's analysis before the table. The columns are fetched by key as vectors
// indexed by rank.
std::string format_per_rank(const figure_table& t) {
    const auto column = [&](const char* key) { return t.per_rank(key); };
    const std::vector<double> step = column("rank_step_seconds");
    const std::vector<double> interior = column("rank_interior_seconds");
    const std::vector<double> bands = column("rank_bands_seconds");
    const std::vector<double> exchange = column("rank_exchange_seconds");
    const std::vector<double> together = column("rank_cache_step_glups_nan");
    const std::vector<double> alone = column("rank_cache_step_glups_alone");
    const std::vector<double> bound = column("rank_step_bound_ratio");
    std::string s = per_rank_slowest(t) + "\n";
    s += "Per rank (medians per pass; cache: the in-cache step on the NaN field, GLUP/s, with "
         "every rank at work and alone)\n";
    // The heading's spacing matches the field widths of the row format below, so a change to one
    // needs the same change in the other.
    s += "  rank        step    interior       bands    exchange   cache  alone  step/bound\n";
    // The step column sets the number of rows, and the other columns are read at the same index
    // without a check, so they must be at least as long.
    for (std::size_t r = 0; r < step.size(); ++r) {
        // Times pass through seconds_text and may read "n/a". The rates and the ratio go straight
        // to printf, where a NaN prints as "nan" within the same width.
        s += text("  %4zu  %10s  %10s  %10s  %10s  %6.3f  %5.3f  %10.2f\n", r,
                  seconds_text(step[r]).c_str(), seconds_text(interior[r]).c_str(),
                  seconds_text(bands[r]).c_str(), seconds_text(exchange[r]).c_str(), together[r],
                  alone[r], bound[r]);
    }
    return s;
}

} // namespace heat2d

// How the step cuts a row into vectors, and the one loop that gives a row new
// values: it stores only the vectors that changed, so that a row whose
// values stand still is only read and its cache lines stay clean.
#pragma once

#include <cstdint>
#include <cstring>

#include "stepping/simd.hpp"

namespace heat2d {

// Whether rows of `width` columns go a vector at a time: the row kernel needs
// two whole vectors and the two edge columns.
constexpr bool by_vectors(std::int32_t width) noexcept {
    return simd::available && width >= 2 * simd::width + 2;
}

// Where a row of `width` columns (by_vectors) has its vectors: whole vectors
// from column 0 on vector boundaries up to `last`, each ending before the
// last column (rows are 64-byte aligned, so these loads and stores are
// aligned), then the tail vector at `tail`, which ends at column width - 2
// and overlaps the vectors before it. Whole vector j has note j / w, the tail
// vector note `tail_note`, and note `any_note` after it is set when any of
// them is. Columns 0 and width - 1 are the edge columns.
struct row_vectors {
    std::int32_t last;
    std::int32_t tail;
    std::int32_t tail_note;
    std::int32_t any_note;
};

constexpr row_vectors vectors_of(std::int32_t width) noexcept {
    constexpr std::int32_t w = simd::width;
    const std::int32_t last = (width - 1 - w) / w * w;
    return {last, width - 1 - w, last / w + 1, last / w + 2};
}

// What tells store_changed which vectors changed: their bits against those
// the row holds, or the notes that the row kernel left (see row_kernel.hpp).
struct by_bits {};
struct by_notes {
    const std::uint8_t* notes;
};

#if HEAT2D_SIMD
// Whether vector `v`, with note `note`, differs from the vector at `to`.
inline bool differs(by_bits, simd::vec v, const double* to, std::int32_t) noexcept {
    return !simd::same_bits(v, simd::load(to));
}
inline bool differs(by_notes n, simd::vec, const double*, std::int32_t note) noexcept {
    return n.notes[note] != 0;
}
// Whether any vector of the row may differ: a row whose notes are all clear
// is not looked at again.
inline bool may_differ(by_bits, const row_vectors&) noexcept {
    return true;
}
inline bool may_differ(by_notes n, const row_vectors& at) noexcept {
    return n.notes[at.any_note] != 0;
}
#endif

// Row `to` takes columns [0, width) of `from`, as does `also` where given (a
// row that holds the bits of `to`); only the vectors that `changed` marks, and
// the edge columns where their bits differ, are stored. A range narrower than
// the vectors goes a column at a time.
template <class Changed>
inline void store_changed(double* to, const double* from, std::int32_t width, Changed changed,
                          double* also = nullptr) noexcept {
    const auto cell = [&](std::int32_t j) {
        if (std::memcmp(to + j, from + j, sizeof(double)) != 0) {
            to[j] = from[j];
            if (also != nullptr) {
                also[j] = from[j];
            }
        }
    };
#if HEAT2D_SIMD
    if (by_vectors(width)) {
        const row_vectors at = vectors_of(width);
        const auto vector = [&](std::int32_t j, std::int32_t note) {
            const simd::vec v = simd::load(from + j);
            if (differs(changed, v, to + j, note)) {
                simd::store(to + j, v);
                if (also != nullptr) {
                    simd::store(also + j, v);
                }
            }
        };
        if (may_differ(changed, at)) {
            for (std::int32_t j = 0; j <= at.last; j += simd::width) {
                vector(j, j / simd::width);
            }
            vector(at.tail, at.tail_note);
        }
        cell(0);
        cell(width - 1);
        return;
    }
#endif
    (void)changed;
    for (std::int32_t j = 0; j < width; ++j) {
        cell(j);
    }
}

} // namespace heat2d

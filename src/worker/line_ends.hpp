// Finding the line ends in a run of output: every CR and LF, sixteen bytes
// at a time where the processor compares them at once.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/runtime/str_utils.hpp"

namespace Ostrel {

// Calls Found(Offset) for each CR and each LF of Text[0, Length), in order.
template <typename TFound>
void ForEachLineEnd(const char* Text, std::size_t Length, TFound&& Found) {
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // Past this many blocks without a line end the line is long, and the C
    // library's search goes through the rest of it faster.
    constexpr int ShortRun = 4;
    int blocksWithout = 0;
    while (at + 16 <= Length) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + at));
        auto ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
        if (ends == 0) {
            at += 16;
            if (++blocksWithout < ShortRun) continue;
            blocksWithout = 0;
            at = FindLineEnd(Text, at, Length);
            if (at == Length) return;
            Found(at++);
            continue;
        }
        blocksWithout = 0;
        for (; ends != 0; ends &= ends - 1) Found(at + static_cast<std::size_t>(__builtin_ctz(ends)));
        at += 16;
    }
#endif
    for (; at < Length; ++at) {
        if (Text[at] == '\r' || Text[at] == '\n') Found(at);
    }
}

}  // namespace Ostrel

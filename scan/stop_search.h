// The search for the first of three stop bytes in a stretch of memory: what passes over a run
// of stray bytes up to the next separator, at the speed the bytes come out of the cache.
//
// Each variant compares a block of bytes against all three stops in one pass, 16 to 64 bytes
// at a time in the vector registers the processor has; the portable one runs the C library's
// memchr once per stop. All give the same answer on the same bytes. Which variants a build
// holds depends on the target (see `stop_search_variants`); the best that the processor runs
// is chosen once, on the first search, and kept for the run.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace quarvel {

using stop_bytes = std::array<unsigned char, 3>;

// The first byte of [from, to) that is one of `stops`, or `to` when there is none. Reads no
// byte outside [from, to).
using stop_search = const unsigned char* (*)(const unsigned char* from, const unsigned char* to,
                                             stop_bytes stops);

struct stop_search_variant {
  std::string_view name;  // "portable", "sse2", "ssse3", "avx2", "avx512bw", "neon", "simd128"
  stop_search search;
  bool (*runs_here)();  // whether this processor (and its operating system) has the registers
};

// Every variant compiled into this build, in the order of preference: the portable one first,
// everywhere, then the x86-64 ones (sse2, ssse3, avx2, avx512bw; for Windows sse2 and ssse3),
// neon on 64-bit ARM, simd128 in WebAssembly built with SIMD.
std::span<const stop_search_variant> stop_search_variants();

// The variant the searches of this run use, chosen on the first call and kept: the last of
// `stop_search_variants` that runs here, or the one named by the build option
// QUARVEL_STOP_SEARCH when it runs here.
const stop_search_variant& chosen_stop_search();

}  // namespace quarvel

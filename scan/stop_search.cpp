#include "scan/stop_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The x86-64 variants past SSE2 are compiled for their own instructions function by function
// (the rest of the program keeps the baseline) and run only where the processor has them.
// The AVX ones are left out of Windows builds: GCC cannot align its stack for 32-byte vectors
// there, and a spilled AVX register would fault on an aligned move into a stack slot of 16.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARVEL_SEARCH_SSE2 1
#if !defined(_WIN32)
#define QUARVEL_SEARCH_AVX 1
#endif
#include <cpuid.h>
#include <immintrin.h>
#endif

#if defined(__aarch64__) && defined(__ARM_NEON)
#define QUARVEL_SEARCH_NEON 1
#include <arm_neon.h>
#endif

#if defined(__wasm_simd128__)
#define QUARVEL_SEARCH_SIMD128 1
#include <wasm_simd128.h>
#endif

namespace quarvel {
namespace {

bool always() { return true; }

[[maybe_unused]] bool is_stop(unsigned char byte, stop_bytes stops) {
  return byte == stops[0] || byte == stops[1] || byte == stops[2];
}

// Byte by byte: for stretches shorter than a vector. (A build without vector variants, such
// as i686's or s390x's, uses neither this nor `misalignment`.)
[[maybe_unused]] const unsigned char* first_stop_bytewise(const unsigned char* from,
                                                          const unsigned char* to,
                                                          stop_bytes stops) {
  while (from != to && !is_stop(*from, stops)) ++from;
  return from;
}

// How far `at` lies past the last multiple of `alignment` (a power of two) in memory.
[[maybe_unused]] std::size_t misalignment(const unsigned char* at, std::size_t alignment) {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(at) & (alignment - 1));
}

// The portable search runs the C library's memchr, vectorised on most targets, once per stop
// over a stretch of the bytes, each pass ending where the one before found its stop. The
// stretches start small, so that a short run costs little, and grow to a size that stays in
// the L1 cache for the second and third pass.
constexpr std::size_t first_stretch = 64;
constexpr std::size_t longest_stretch = 16 * 1024;

const unsigned char* first_stop_portable(const unsigned char* from, const unsigned char* to,
                                         stop_bytes stops) {
  std::size_t stretch = first_stretch;
  while (from != to) {
    const unsigned char* const limit =
        from + std::min(stretch, static_cast<std::size_t>(to - from));
    const unsigned char* stop = limit;
    for (const unsigned char byte : stops) {
      const void* found = std::memchr(from, byte, static_cast<std::size_t>(stop - from));
      if (found != nullptr) stop = static_cast<const unsigned char*>(found);
    }
    if (stop != limit) return stop;
    from = limit;
    stretch = std::min(2 * stretch, longest_stretch);
  }
  return to;
}

#if QUARVEL_SEARCH_SSE2
// What the processor has, asked on the first search and only then, with three cpuid
// instructions. Not through __builtin_cpu_supports: that links in libgcc's own survey of the
// processor, which runs before `main` in every run, searching or not, a dozen cpuid
// instructions; under a hypervisor each one traps, and together they delay the start of every
// run by a share that a small file's whole scan would notice.
struct x86_features {
  bool ssse3 = false;
  bool avx2 = false;
  bool avx512bw = false;
};

// The AVX registers are usable only where the operating system saves them at a switch of
// threads: it says so by XSAVE turned on and the bits of XCR0 for the upper halves (YMM) and,
// for AVX-512, the mask and upper registers (ZMM).
x86_features ask_processor() {
  x86_features features;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(0, eax, ebx, ecx, edx);
  const unsigned highest_leaf = eax;
  if (highest_leaf < 1) return features;
  __cpuid(1, eax, ebx, ecx, edx);
  features.ssse3 = (ecx & bit_SSSE3) != 0;
  std::uint64_t saved = 0;
  if ((ecx & bit_OSXSAVE) != 0) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    saved = low | std::uint64_t{high} << 32;
  }
  if (highest_leaf < 7) return features;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  features.avx2 = (saved & 0x06) == 0x06 && (ebx & bit_AVX2) != 0;
  features.avx512bw = features.avx2 && (saved & 0xE6) == 0xE6 && (ebx & bit_AVX512F) != 0 &&
                      (ebx & bit_AVX512BW) != 0;
  return features;
}

const x86_features& processor() {
  static const x86_features features = ask_processor();
  return features;
}

bool has_ssse3() { return processor().ssse3; }
[[maybe_unused]] bool has_avx2() { return processor().avx2; }
[[maybe_unused]] bool has_avx512bw() { return processor().avx512bw; }
#endif

// The vector variants share one shape. A stretch shorter than a vector goes to the variant's
// `shorter` search. Otherwise the first vector is read where the stretch starts, then, from
// the next multiple of the vector's width in memory on, rounds of four vectors with one test
// of them all, then single vectors; the last vector read ends where the stretch ends and may
// overlap bytes already read, which held no stop. No load reaches outside [from, to).
//
// `Vectors` holds the stops in the registers of one instruction set, made from `stops`, and
// answers two questions about the bytes at an address: `hits`, a mask with `bits_per_byte`
// bits set for each of the `width` bytes that is a stop, the lowest for the first byte; and
// `any_of_four`, whether any of the next four vectors' bytes is one. Only those plain answers
// pass between the two: a vector passed by value to or from this function, which is compiled
// for the baseline instructions, would change the calling convention. Each variant's own
// function, compiled for its instructions, is the one this is inlined into.
template <typename Vectors>
[[gnu::always_inline]] inline const unsigned char* search_by_vectors(const unsigned char* from,
                                                                     const unsigned char* to,
                                                                     stop_bytes stops) {
  constexpr std::size_t width = Vectors::width;
  const auto first_hit = [](const unsigned char* at, auto bits) {
    return at + std::countr_zero(bits) / Vectors::bits_per_byte;
  };
  if (static_cast<std::size_t>(to - from) < width) return Vectors::shorter(from, to, stops);
  const Vectors vectors{stops};
  if (const auto bits = vectors.hits(from)) return first_hit(from, bits);
  const unsigned char* at = from + width - misalignment(from, width);
  for (; to - at >= 4 * static_cast<std::ptrdiff_t>(width); at += 4 * width) {
    if (vectors.any_of_four(at)) break;
  }
  for (; to - at >= static_cast<std::ptrdiff_t>(width); at += width) {
    if (const auto bits = vectors.hits(at)) return first_hit(at, bits);
  }
  if (at == to) return to;
  const auto bits = vectors.hits(to - width);
  return bits != 0 ? first_hit(to - width, bits) : to;
}

#if QUARVEL_SEARCH_SSE2
// Each byte against each of the three stops: three compares and two ORs a vector.
struct sse2_vectors {
  static constexpr std::size_t width = 16;
  static constexpr int bits_per_byte = 1;
  static constexpr auto shorter = first_stop_bytewise;

  __m128i a, b, c;  // each stop in all 16 lanes

  explicit sse2_vectors(stop_bytes stops)
      : a(_mm_set1_epi8(static_cast<char>(stops[0]))),
        b(_mm_set1_epi8(static_cast<char>(stops[1]))),
        c(_mm_set1_epi8(static_cast<char>(stops[2]))) {}

  // The bytes of the 16 at `at` that are stops, as 0xFF, the others as 0.
  __m128i lanes(const unsigned char* at) const {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)),
                        _mm_cmpeq_epi8(bytes, c));
  }

  std::uint32_t hits(const unsigned char* at) const {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes(at)));
  }

  bool any_of_four(const unsigned char* at) const {
    const __m128i four = _mm_or_si128(_mm_or_si128(lanes(at), lanes(at + 16)),
                                      _mm_or_si128(lanes(at + 32), lanes(at + 48)));
    return _mm_movemask_epi8(four) != 0;
  }
};

const unsigned char* first_stop_sse2(const unsigned char* from, const unsigned char* to,
                                     stop_bytes stops) {
  return search_by_vectors<sse2_vectors>(from, to, stops);
}

// The SSSE3, AVX2 and AVX-512 variants look each byte up in a table by its low four bits: the
// table holds the stop with those low bits, or a byte without them, so that a byte equals its
// entry only when it is a stop. That is one shuffle and one compare a vector where three
// compares and two ORs would be, for stops that differ in their low four bits and lie under
// 0x80 (a shuffle gives 0 for a byte with its top bit set), as the separators 0x2C, 0x21 and
// 0x3B do. Other stops are left to the SSE2 search.
bool fits_nibble_table(stop_bytes stops) {
  const auto low = [](unsigned char byte) { return byte & 0x0F; };
  return stops[0] < 0x80 && stops[1] < 0x80 && stops[2] < 0x80 && low(stops[0]) != low(stops[1]) &&
         low(stops[0]) != low(stops[2]) && low(stops[1]) != low(stops[2]);
}

// The 16 entries of that table, four times over: a shuffle looks up each 16 bytes of a
// vector in the 16 entries beside them.
std::array<unsigned char, 64> nibble_table(stop_bytes stops) {
  std::array<unsigned char, 64> table{};
  for (unsigned place = 0; place < 64; ++place) {
    table[place] = static_cast<unsigned char>(~place & 0x0F);
  }
  for (unsigned place = 0; place < 64; place += 16) {
    for (const unsigned char stop : stops) table[place + (stop & 0x0FU)] = stop;
  }
  return table;
}

struct ssse3_vectors {
  static constexpr std::size_t width = 16;
  static constexpr int bits_per_byte = 1;
  static constexpr auto shorter = first_stop_bytewise;

  __m128i table;

  __attribute__((target("ssse3"))) explicit ssse3_vectors(stop_bytes stops)
      : table(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibble_table(stops).data()))) {}

  __attribute__((target("ssse3"))) __m128i lanes(const unsigned char* at) const {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_cmpeq_epi8(_mm_shuffle_epi8(table, bytes), bytes);
  }

  __attribute__((target("ssse3"))) std::uint32_t hits(const unsigned char* at) const {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes(at)));
  }

  __attribute__((target("ssse3"))) bool any_of_four(const unsigned char* at) const {
    const __m128i four = _mm_or_si128(_mm_or_si128(lanes(at), lanes(at + 16)),
                                      _mm_or_si128(lanes(at + 32), lanes(at + 48)));
    return _mm_movemask_epi8(four) != 0;
  }
};

__attribute__((target("ssse3"))) const unsigned char* first_stop_ssse3(const unsigned char* from,
                                                                       const unsigned char* to,
                                                                       stop_bytes stops) {
  if (!fits_nibble_table(stops)) return first_stop_sse2(from, to, stops);
  return search_by_vectors<ssse3_vectors>(from, to, stops);
}
#endif

#if QUARVEL_SEARCH_AVX
struct avx2_vectors {
  static constexpr std::size_t width = 32;
  static constexpr int bits_per_byte = 1;
  static constexpr auto shorter = first_stop_bytewise;

  __m256i table;

  __attribute__((target("avx2"))) explicit avx2_vectors(stop_bytes stops)
      : table(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(nibble_table(stops).data()))) {}

  __attribute__((target("avx2"))) __m256i lanes(const unsigned char* at) const {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
  }

  __attribute__((target("avx2"))) std::uint32_t hits(const unsigned char* at) const {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes(at)));
  }

  __attribute__((target("avx2"))) bool any_of_four(const unsigned char* at) const {
    const __m256i four = _mm256_or_si256(_mm256_or_si256(lanes(at), lanes(at + 32)),
                                         _mm256_or_si256(lanes(at + 64), lanes(at + 96)));
    return !_mm256_testz_si256(four, four);
  }
};

__attribute__((target("avx2"))) const unsigned char* first_stop_avx2(const unsigned char* from,
                                                                     const unsigned char* to,
                                                                     stop_bytes stops) {
  if (!fits_nibble_table(stops)) return first_stop_sse2(from, to, stops);
  return search_by_vectors<avx2_vectors>(from, to, stops);
}

// A compare gives its mask bits directly, so the four vectors of a round are tested by ORing
// their masks. A stretch shorter than its 64 bytes still gets AVX2's 32.
struct avx512bw_vectors {
  static constexpr std::size_t width = 64;
  static constexpr int bits_per_byte = 1;
  static constexpr auto shorter = first_stop_avx2;

  __m512i table;

  __attribute__((target("avx512f,avx512bw"))) explicit avx512bw_vectors(stop_bytes stops)
      : table(_mm512_loadu_si512(nibble_table(stops).data())) {}

  __attribute__((target("avx512f,avx512bw"))) std::uint64_t hits(const unsigned char* at) const {
    __m512i bytes = _mm512_loadu_si512(at);
    // Kept in a register: the compiler would otherwise read the bytes from memory twice, for
    // the shuffle and for the compare, and a 64-byte load takes both of the load ports of a
    // Zen 4 for a cycle.
    __asm__("" : "+v"(bytes));
    return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, bytes), bytes);
  }

  __attribute__((target("avx512f,avx512bw"))) bool any_of_four(const unsigned char* at) const {
    return (hits(at) | hits(at + 64) | hits(at + 128) | hits(at + 192)) != 0;
  }
};

__attribute__((target("avx512f,avx512bw"))) const unsigned char* first_stop_avx512bw(
    const unsigned char* from, const unsigned char* to, stop_bytes stops) {
  if (!fits_nibble_table(stops)) return first_stop_sse2(from, to, stops);
  return search_by_vectors<avx512bw_vectors>(from, to, stops);
}
#endif

#if QUARVEL_SEARCH_NEON
// NEON has no instruction that gathers a bit from each byte. A round asks only whether any
// lane is set (the largest lane); where the stop lies comes from the compares narrowed by a
// shift to four bits a byte in one 64-bit word, once a vector is known to hold one.
struct neon_vectors {
  static constexpr std::size_t width = 16;
  static constexpr int bits_per_byte = 4;
  static constexpr auto shorter = first_stop_bytewise;

  uint8x16_t a, b, c;  // each stop in all 16 lanes

  explicit neon_vectors(stop_bytes stops)
      : a(vdupq_n_u8(stops[0])), b(vdupq_n_u8(stops[1])), c(vdupq_n_u8(stops[2])) {}

  uint8x16_t lanes(const unsigned char* at) const {
    const uint8x16_t bytes = vld1q_u8(at);
    return vorrq_u8(vorrq_u8(vceqq_u8(bytes, a), vceqq_u8(bytes, b)), vceqq_u8(bytes, c));
  }

  std::uint64_t hits(const unsigned char* at) const {
    const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(lanes(at)), 4);
    return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
  }

  bool any_of_four(const unsigned char* at) const {
    const uint8x16_t four =
        vorrq_u8(vorrq_u8(lanes(at), lanes(at + 16)), vorrq_u8(lanes(at + 32), lanes(at + 48)));
    return vmaxvq_u8(four) != 0;
  }
};

const unsigned char* first_stop_neon(const unsigned char* from, const unsigned char* to,
                                     stop_bytes stops) {
  return search_by_vectors<neon_vectors>(from, to, stops);
}
#endif

#if QUARVEL_SEARCH_SIMD128
struct simd128_vectors {
  static constexpr std::size_t width = 16;
  static constexpr int bits_per_byte = 1;
  static constexpr auto shorter = first_stop_bytewise;

  v128_t a, b, c;  // each stop in all 16 lanes

  explicit simd128_vectors(stop_bytes stops)
      : a(wasm_u8x16_splat(stops[0])),
        b(wasm_u8x16_splat(stops[1])),
        c(wasm_u8x16_splat(stops[2])) {}

  std::uint32_t hits(const unsigned char* at) const {
    const v128_t bytes = wasm_v128_load(at);
    const v128_t lanes = wasm_v128_or(
        wasm_v128_or(wasm_i8x16_eq(bytes, a), wasm_i8x16_eq(bytes, b)), wasm_i8x16_eq(bytes, c));
    return wasm_i8x16_bitmask(lanes);
  }

  bool any_of_four(const unsigned char* at) const {
    return (hits(at) | hits(at + 16) | hits(at + 32) | hits(at + 48)) != 0;
  }
};

const unsigned char* first_stop_simd128(const unsigned char* from, const unsigned char* to,
                                        stop_bytes stops) {
  return search_by_vectors<simd128_vectors>(from, to, stops);
}
#endif

constexpr stop_search_variant variants[] = {
    {"portable", first_stop_portable, always},
#if QUARVEL_SEARCH_SSE2
    {"sse2", first_stop_sse2, always},         {"ssse3", first_stop_ssse3, has_ssse3},
#endif
#if QUARVEL_SEARCH_AVX
    {"avx2", first_stop_avx2, has_avx2},       {"avx512bw", first_stop_avx512bw, has_avx512bw},
#endif
#if QUARVEL_SEARCH_NEON
    {"neon", first_stop_neon, always},
#endif
#if QUARVEL_SEARCH_SIMD128
    {"simd128", first_stop_simd128, always},
#endif
};

const stop_search_variant& choose_variant() {
#ifdef QUARVEL_STOP_SEARCH
  for (const stop_search_variant& variant : variants) {
    if (variant.name == QUARVEL_STOP_SEARCH && variant.runs_here()) return variant;
  }
#endif
  for (auto variant = std::rbegin(variants); variant != std::rend(variants); ++variant) {
    if (variant->runs_here()) return *variant;
  }
  return variants[0];
}

}  // namespace

std::span<const stop_search_variant> stop_search_variants() { return variants; }

const stop_search_variant& chosen_stop_search() {
  static const stop_search_variant& chosen = choose_variant();
  return chosen;
}

}  // namespace quarvel

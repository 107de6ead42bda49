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

// Byte by byte: for stretches shorter than a vector, and inside a vector that holds a stop
// where the registers give no cheap way to its place. (A build without vector variants, such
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
// processor, which runs before `main` in every run, a dozen cpuid instructions that cost 4 to 5
// microseconds each under a hypervisor (a static program took 60 to 70 us longer to start, a
// tenth of what `tiny` takes).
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

// The vector variants share one shape. A stretch shorter than a vector goes byte by byte.
// Otherwise the first vector is read where the stretch starts, then, from the next multiple
// of the vector's width in memory on, rounds of four vectors with one test of them all, then
// single vectors; the last vector read ends where the stretch ends and may overlap bytes
// already read, which held no stop. No load reaches outside [from, to).

#if QUARVEL_SEARCH_SSE2
// The bytes of the 16 at `at` that are one of the stops `a`, `b` and `c` (each in all 16
// lanes), as 0xFF, the others as 0.
inline __m128i stop_lanes_sse2(const unsigned char* at, __m128i a, __m128i b, __m128i c) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)),
                      _mm_cmpeq_epi8(bytes, c));
}

// A bit for each of the 16 bytes at `at` that is a stop: bit i for the byte at `at + i`.
inline std::uint32_t stop_bits_sse2(const unsigned char* at, __m128i a, __m128i b, __m128i c) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(stop_lanes_sse2(at, a, b, c)));
}

const unsigned char* first_stop_sse2(const unsigned char* from, const unsigned char* to,
                                     stop_bytes stops) {
  constexpr std::size_t width = 16;
  if (static_cast<std::size_t>(to - from) < width) return first_stop_bytewise(from, to, stops);
  const __m128i a = _mm_set1_epi8(static_cast<char>(stops[0]));
  const __m128i b = _mm_set1_epi8(static_cast<char>(stops[1]));
  const __m128i c = _mm_set1_epi8(static_cast<char>(stops[2]));
  if (const std::uint32_t bits = stop_bits_sse2(from, a, b, c)) {
    return from + std::countr_zero(bits);
  }
  const unsigned char* at = from + width - misalignment(from, width);
  for (; to - at >= 4 * static_cast<std::ptrdiff_t>(width); at += 4 * width) {
    const __m128i lanes = _mm_or_si128(
        _mm_or_si128(stop_lanes_sse2(at, a, b, c), stop_lanes_sse2(at + 16, a, b, c)),
        _mm_or_si128(stop_lanes_sse2(at + 32, a, b, c), stop_lanes_sse2(at + 48, a, b, c)));
    if (_mm_movemask_epi8(lanes) != 0) break;
  }
  for (; to - at >= static_cast<std::ptrdiff_t>(width); at += width) {
    if (const std::uint32_t bits = stop_bits_sse2(at, a, b, c)) return at + std::countr_zero(bits);
  }
  if (at == to) return to;
  const std::uint32_t bits = stop_bits_sse2(to - width, a, b, c);
  return bits != 0 ? to - width + std::countr_zero(bits) : to;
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

__attribute__((target("ssse3"))) inline __m128i stop_lanes_ssse3(const unsigned char* at,
                                                                 __m128i table) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return _mm_cmpeq_epi8(_mm_shuffle_epi8(table, bytes), bytes);
}

__attribute__((target("ssse3"))) inline std::uint32_t stop_bits_ssse3(const unsigned char* at,
                                                                      __m128i table) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(stop_lanes_ssse3(at, table)));
}

__attribute__((target("ssse3"))) const unsigned char* first_stop_ssse3(const unsigned char* from,
                                                                       const unsigned char* to,
                                                                       stop_bytes stops) {
  constexpr std::size_t width = 16;
  if (static_cast<std::size_t>(to - from) < width) return first_stop_bytewise(from, to, stops);
  if (!fits_nibble_table(stops)) return first_stop_sse2(from, to, stops);
  const std::array<unsigned char, 64> entries = nibble_table(stops);
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data()));
  if (const std::uint32_t bits = stop_bits_ssse3(from, table)) {
    return from + std::countr_zero(bits);
  }
  const unsigned char* at = from + width - misalignment(from, width);
  for (; to - at >= 4 * static_cast<std::ptrdiff_t>(width); at += 4 * width) {
    const __m128i lanes = _mm_or_si128(
        _mm_or_si128(stop_lanes_ssse3(at, table), stop_lanes_ssse3(at + 16, table)),
        _mm_or_si128(stop_lanes_ssse3(at + 32, table), stop_lanes_ssse3(at + 48, table)));
    if (_mm_movemask_epi8(lanes) != 0) break;
  }
  for (; to - at >= static_cast<std::ptrdiff_t>(width); at += width) {
    if (const std::uint32_t bits = stop_bits_ssse3(at, table)) return at + std::countr_zero(bits);
  }
  if (at == to) return to;
  const std::uint32_t bits = stop_bits_ssse3(to - width, table);
  return bits != 0 ? to - width + std::countr_zero(bits) : to;
}

#endif

#if QUARVEL_SEARCH_AVX
// The bytes of the 32 at `at` that are stops, as 0xFF, the others as 0.
__attribute__((target("avx2"))) inline __m256i stop_lanes_avx2(const unsigned char* at,
                                                               __m256i table) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
}

__attribute__((target("avx2"))) inline std::uint32_t stop_bits_avx2(const unsigned char* at,
                                                                    __m256i table) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(stop_lanes_avx2(at, table)));
}

__attribute__((target("avx2"))) const unsigned char* first_stop_avx2(const unsigned char* from,
                                                                     const unsigned char* to,
                                                                     stop_bytes stops) {
  constexpr std::size_t width = 32;
  if (static_cast<std::size_t>(to - from) < width) return first_stop_bytewise(from, to, stops);
  if (!fits_nibble_table(stops)) return first_stop_sse2(from, to, stops);
  const std::array<unsigned char, 64> entries = nibble_table(stops);
  const __m256i table = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries.data()));
  if (const std::uint32_t bits = stop_bits_avx2(from, table)) {
    return from + std::countr_zero(bits);
  }
  const unsigned char* at = from + width - misalignment(from, width);
  for (; to - at >= 4 * static_cast<std::ptrdiff_t>(width); at += 4 * width) {
    const __m256i lanes = _mm256_or_si256(
        _mm256_or_si256(stop_lanes_avx2(at, table), stop_lanes_avx2(at + 32, table)),
        _mm256_or_si256(stop_lanes_avx2(at + 64, table), stop_lanes_avx2(at + 96, table)));
    if (!_mm256_testz_si256(lanes, lanes)) break;
  }
  for (; to - at >= static_cast<std::ptrdiff_t>(width); at += width) {
    if (const std::uint32_t bits = stop_bits_avx2(at, table)) return at + std::countr_zero(bits);
  }
  if (at == to) return to;
  const std::uint32_t bits = stop_bits_avx2(to - width, table);
  return bits != 0 ? to - width + std::countr_zero(bits) : to;
}

__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t stop_bits_avx512(
    const unsigned char* at, __m512i table) {
  __m512i bytes = _mm512_loadu_si512(at);
  // Kept in a register: the compiler would otherwise read the bytes from memory twice, for
  // the shuffle and for the compare, and a 64-byte load takes both of the load ports of a
  // Zen 4 for a cycle.
  __asm__("" : "+v"(bytes));
  return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, bytes), bytes);
}

__attribute__((target("avx512f,avx512bw"))) const unsigned char* first_stop_avx512bw(
    const unsigned char* from, const unsigned char* to, stop_bytes stops) {
  constexpr std::size_t width = 64;
  if (static_cast<std::size_t>(to - from) < width) return first_stop_avx2(from, to, stops);
  if (!fits_nibble_table(stops)) return first_stop_sse2(from, to, stops);
  const std::array<unsigned char, 64> entries = nibble_table(stops);
  const __m512i table = _mm512_loadu_si512(entries.data());
  if (const std::uint64_t bits = stop_bits_avx512(from, table)) {
    return from + std::countr_zero(bits);
  }
  const unsigned char* at = from + width - misalignment(from, width);
  for (; to - at >= 4 * static_cast<std::ptrdiff_t>(width); at += 4 * width) {
    if ((stop_bits_avx512(at, table) | stop_bits_avx512(at + 64, table) |
         stop_bits_avx512(at + 128, table) | stop_bits_avx512(at + 192, table)) != 0) {
      break;
    }
  }
  for (; to - at >= static_cast<std::ptrdiff_t>(width); at += width) {
    if (const std::uint64_t bits = stop_bits_avx512(at, table)) {
      return at + std::countr_zero(bits);
    }
  }
  if (at == to) return to;
  const std::uint64_t bits = stop_bits_avx512(to - width, table);
  return bits != 0 ? to - width + std::countr_zero(bits) : to;
}

#endif

#if QUARVEL_SEARCH_NEON
// Whether any of the 16 bytes at `at` is a stop. Where it is comes from the bytes themselves,
// once a block holds one: that costs a few bytes' compares once a search.
inline uint8x16_t stop_lanes_neon(const unsigned char* at, uint8x16_t a, uint8x16_t b,
                                  uint8x16_t c) {
  const uint8x16_t bytes = vld1q_u8(at);
  return vorrq_u8(vorrq_u8(vceqq_u8(bytes, a), vceqq_u8(bytes, b)), vceqq_u8(bytes, c));
}

inline bool any_lane(uint8x16_t lanes) { return vmaxvq_u8(lanes) != 0; }

const unsigned char* first_stop_neon(const unsigned char* from, const unsigned char* to,
                                     stop_bytes stops) {
  constexpr std::size_t width = 16;
  if (static_cast<std::size_t>(to - from) < width) return first_stop_bytewise(from, to, stops);
  const uint8x16_t a = vdupq_n_u8(stops[0]);
  const uint8x16_t b = vdupq_n_u8(stops[1]);
  const uint8x16_t c = vdupq_n_u8(stops[2]);
  if (any_lane(stop_lanes_neon(from, a, b, c)))
    return first_stop_bytewise(from, from + width, stops);
  const unsigned char* at = from + width - misalignment(from, width);
  for (; to - at >= 4 * static_cast<std::ptrdiff_t>(width); at += 4 * width) {
    const uint8x16_t lanes =
        vorrq_u8(vorrq_u8(stop_lanes_neon(at, a, b, c), stop_lanes_neon(at + 16, a, b, c)),
                 vorrq_u8(stop_lanes_neon(at + 32, a, b, c), stop_lanes_neon(at + 48, a, b, c)));
    if (any_lane(lanes)) return first_stop_bytewise(at, at + 4 * width, stops);
  }
  for (; to - at >= static_cast<std::ptrdiff_t>(width); at += width) {
    if (any_lane(stop_lanes_neon(at, a, b, c))) return first_stop_bytewise(at, at + width, stops);
  }
  if (at == to || !any_lane(stop_lanes_neon(to - width, a, b, c))) return to;
  return first_stop_bytewise(at, to, stops);
}
#endif

#if QUARVEL_SEARCH_SIMD128
// A bit for each of the 16 bytes at `at` that is a stop: bit i for the byte at `at + i`.
inline std::uint32_t stop_bits_simd128(const unsigned char* at, v128_t a, v128_t b, v128_t c) {
  const v128_t bytes = wasm_v128_load(at);
  const v128_t hits = wasm_v128_or(wasm_v128_or(wasm_i8x16_eq(bytes, a), wasm_i8x16_eq(bytes, b)),
                                   wasm_i8x16_eq(bytes, c));
  return wasm_i8x16_bitmask(hits);
}

const unsigned char* first_stop_simd128(const unsigned char* from, const unsigned char* to,
                                        stop_bytes stops) {
  constexpr std::size_t width = 16;
  if (static_cast<std::size_t>(to - from) < width) return first_stop_bytewise(from, to, stops);
  const v128_t a = wasm_u8x16_splat(stops[0]);
  const v128_t b = wasm_u8x16_splat(stops[1]);
  const v128_t c = wasm_u8x16_splat(stops[2]);
  if (const std::uint32_t bits = stop_bits_simd128(from, a, b, c)) {
    return from + std::countr_zero(bits);
  }
  const unsigned char* at = from + width - misalignment(from, width);
  for (; to - at >= 4 * static_cast<std::ptrdiff_t>(width); at += 4 * width) {
    const std::uint32_t low = stop_bits_simd128(at, a, b, c) | stop_bits_simd128(at + 16, a, b, c)
                                                                   << 16;
    const std::uint32_t high =
        stop_bits_simd128(at + 32, a, b, c) | stop_bits_simd128(at + 48, a, b, c) << 16;
    if ((low | high) != 0) {
      return low != 0 ? at + std::countr_zero(low) : at + 32 + std::countr_zero(high);
    }
  }
  for (; to - at >= static_cast<std::ptrdiff_t>(width); at += width) {
    if (const std::uint32_t bits = stop_bits_simd128(at, a, b, c)) {
      return at + std::countr_zero(bits);
    }
  }
  if (at == to) return to;
  const std::uint32_t bits = stop_bits_simd128(to - width, a, b, c);
  return bits != 0 ? to - width + std::countr_zero(bits) : to;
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

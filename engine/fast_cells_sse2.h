// The three cell rules on eight pairs at once (16-bit lanes, lead byte low),
// for the kernels of x86-64. Included by a kernel inside its own namespace,
// after fast_kernel_impl.h and <emmintrin.h>.

inline __m128i InRange16(__m128i v, int low, int high) {
  return _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(static_cast<short>(low - 1))),
                       _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(high + 1)), v));
}

template <Grid kGrid>
inline __m128i CellsOfPairs(__m128i pairs) {
  const __m128i lead = _mm_and_si128(pairs, _mm_set1_epi16(0xFF));
  const __m128i trail = _mm_srli_epi16(pairs, 8);
  __m128i valid, cell;
  if constexpr (kGrid == Grid::kGbk) {
    const __m128i row = _mm_sub_epi16(lead, _mm_set1_epi16(0x81));
    const __m128i column = _mm_sub_epi16(trail, _mm_set1_epi16(0x40));  // 0x7F is column 63, and no column
    valid = _mm_and_si128(InRange16(row, 0, kGbkRows - 1), InRange16(column, 0, 0xFE - 0x40));
    valid = _mm_andnot_si128(_mm_cmpeq_epi16(column, _mm_set1_epi16(0x3F)), valid);
    const __m128i after_7f = _mm_cmpgt_epi16(column, _mm_set1_epi16(0x3F));  // -1 there
    cell = _mm_add_epi16(_mm_mullo_epi16(row, _mm_set1_epi16(kGbkColumns)), _mm_add_epi16(column, after_7f));
  } else if constexpr (kGrid == Grid::kBig5) {
    const __m128i row = _mm_sub_epi16(lead, _mm_set1_epi16(0xA0));
    const __m128i column = _mm_sub_epi16(trail, _mm_set1_epi16(0x40));
    const __m128i high_trail = InRange16(column, 0xA1 - 0x40, 0xFE - 0x40);
    valid = _mm_and_si128(InRange16(row, 0, kBig5Rows - 1), _mm_or_si128(InRange16(column, 0, 0x7E - 0x40), high_trail));
    const __m128i shifted = _mm_sub_epi16(column, _mm_and_si128(high_trail, _mm_set1_epi16(0xA1 - 0x7F)));
    cell = _mm_add_epi16(_mm_mullo_epi16(row, _mm_set1_epi16(kBig5Columns)), shifted);
  } else {
    valid = _mm_or_si128(InRange16(lead, 0x81, 0x9F), InRange16(lead, 0xE0, 0xFC));
    valid = _mm_and_si128(valid, InRange16(trail, 0x40, 0xFC));
    valid = _mm_andnot_si128(_mm_cmpeq_epi16(trail, _mm_set1_epi16(0x7F)), valid);
    const __m128i lead_e0 = _mm_cmpgt_epi16(lead, _mm_set1_epi16(0xDF));
    const __m128i row =
        _mm_sub_epi16(_mm_sub_epi16(lead, _mm_and_si128(lead_e0, _mm_set1_epi16(0x40))), _mm_set1_epi16(0x81));
    const __m128i column =
        _mm_add_epi16(_mm_sub_epi16(trail, _mm_set1_epi16(0x40)), _mm_cmpgt_epi16(trail, _mm_set1_epi16(0x7F)));
    cell = _mm_add_epi16(_mm_mullo_epi16(row, _mm_set1_epi16(kJisColumns)), column);
  }
  return _mm_or_si128(_mm_and_si128(valid, cell), _mm_andnot_si128(valid, _mm_set1_epi16(-1)));
}

// cells[k] for the pair at byte k of the block, k = 0..63: the pairs at
// even offsets read from the block, those at odd offsets from the block
// read one byte on, then interleaved.
template <Grid kGrid>
inline void CellsOfBlock(const std::uint8_t* block, std::int16_t* cells) {
  for (int h = 0; h < 64; h += 16) {
    const __m128i even = CellsOfPairs<kGrid>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + h)));
    const __m128i odd = CellsOfPairs<kGrid>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + h + 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(cells + h), _mm_unpacklo_epi16(even, odd));
    _mm_store_si128(reinterpret_cast<__m128i*>(cells + h + 8), _mm_unpackhi_epi16(even, odd));
  }
}

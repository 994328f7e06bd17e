// Finding the units of a 64-byte block at once. Bit k of a mask stands for
// byte k of the block. Included only by kernel_impl.h, inside each
// kernel's own namespace, so each copy is built for that kernel's ISA.

// The bytes that start a unit, given the bytes that may start one.
//
// A scan that takes a unit at every candidate position it reaches, and
// skips the byte after it, cuts a run of consecutive candidates into units
// at even offsets from the run's first byte: the run's first byte starts a
// unit, the next one is its trail, the one after that starts again, and so
// on. The byte after the run is never a candidate, so each run starts fresh.
//
// For the GBK-shaped passes the candidates are the bytes >= 0x80 (a lone low
// byte after a lead is its trail, and is not a candidate). For Shift-JIS
// they are the lead bytes that a valid trail follows.
constexpr std::uint64_t UnitStarts(std::uint64_t candidates) {
  constexpr std::uint64_t kEven = 0x5555555555555555ull;
  const std::uint64_t run_firsts = candidates & ~(candidates << 1);
  // Adding a run's first bit carries through the run and clears it, so the
  // runs that begin at an even position are the bits the sum clears.
  const std::uint64_t even_runs = candidates & ~(candidates + (run_firsts & kEven));
  const std::uint64_t odd_runs = candidates & ~even_runs;
  return (even_runs & kEven) | (odd_runs & ~kEven);
}

static_assert(UnitStarts(0) == 0);
static_assert(UnitStarts(0b0111) == 0b0101);  // lead, trail, lead (whose trail is low)
static_assert(UnitStarts(0b1110) == 0b1010);
static_assert(UnitStarts(0b1101101) == 0b0100101);  // runs {0}, {2,3}, {5,6}
static_assert(UnitStarts(~0ull) == 0x5555555555555555ull);
static_assert(UnitStarts(~1ull) == 0xAAAAAAAAAAAAAAAAull);

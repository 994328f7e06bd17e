#pragma once
#include <cstdint>

namespace varnu {

// A two-byte code as it stands in a string: lead byte first. Every table
// entry has this layout, so a pass copies an entry straight over the text.
struct CodePair {
  std::uint8_t lead;
  std::uint8_t trail;
};

constexpr bool operator==(CodePair a, CodePair b) {
  return a.lead == b.lead && a.trail == b.trail;
}

}  // namespace varnu

// VarnuChainForms: before mode 1 or mode 6 in a chain after a phrase
// conversion, each GBK character that the mode cannot write becomes its
// form that the mode holds (tables/gen/chain_forms.py). Units are found as
// every GBK pass finds them (engine/unit_scan.h): a byte below 0x81 is a
// character of its own, any other takes the next byte with it, unless that
// is a NUL or past the end.
#include <algorithm>
#include <cstdint>

#include "tables/chain_form_tables.h"
#include "varnu.h"

namespace varnu {
namespace {

const ChainForm* FormOf(const ChainForm* list, int count, std::uint16_t code) {
  const ChainForm* end = list + count;
  const ChainForm* at =
      std::lower_bound(list, end, code, [](const ChainForm& form, std::uint16_t c) { return form.source < c; });
  return at != end && at->source == code ? at : nullptr;
}

void WriteForms(std::uint8_t* text, std::size_t length, const ChainForm* list, int count) {
  // The lowest lead byte of a source: no unit below it has a form.
  const std::uint8_t lowest = static_cast<std::uint8_t>(list[0].source >> 8);
  for (std::size_t i = 0; i < length;) {
    const std::uint8_t lead = text[i];
    if (lead < 0x81 || i + 1 == length || text[i + 1] == 0) {
      ++i;
      continue;
    }
    if (lead >= lowest) {
      if (const ChainForm* form = FormOf(list, count, static_cast<std::uint16_t>(lead << 8 | text[i + 1]))) {
        text[i] = static_cast<std::uint8_t>(form->target >> 8);
        text[i + 1] = static_cast<std::uint8_t>(form->target);
      }
    }
    i += 2;
  }
}

}  // namespace
}  // namespace varnu

extern "C" VARNU_API int32_t VARNU_CALL VarnuChainForms(unsigned char* text, size_t length, int32_t mode) {
  using namespace varnu;
  if (mode != VarnuGBKToBIG5 && mode != VarnuGBKToSJIS) return 0;
  if (text == nullptr) return 1;
  if (mode == VarnuGBKToBIG5)
    WriteForms(text, length, Big5ChainFormList, kBig5ChainForms);
  else
    WriteForms(text, length, SjisChainFormList, kSjisChainForms);
  return 1;
}

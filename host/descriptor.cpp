// The library's descriptor: constant records, complete at load time.
#include "host/descriptor.h"

#include <array>
#include <cstddef>

#include "host/entry_points.h"
#include "tables/conversions.h"
#include "varnu_maker.h"

namespace varnu::host {
namespace {

constexpr std::uint32_t kTextType = 0x80000004;
constexpr std::uint32_t kIntegerType = 0x80000301;

// Texts one after another, ended by an empty text: the list ends in two 0x00
// bytes. "0000" is read by the host; the category's name follows it.
constexpr char kCategories[] = "0000Character-Encoding Mode Convert\0";
static_assert(sizeof(kCategories) == 4 + 31 + 2);

// The text of the parameter ConvertMode: "Can be one of the following
// constants: 1, #GBKToBIG5; 2, #BIG5ToGBK; ...", from the modes' table.
constexpr char kModeListHead[] = "Can be one of the following constants: ";
static_assert(kModeCount <= 9, "a mode is one digit");

constexpr std::size_t Length(const char* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

constexpr std::size_t ModeListSize() {
  std::size_t size = Length(kModeListHead) + 1;
  for (const ModeEntry& mode : kModeTable) size += 4 + Length(mode.name);  // "1, #" and the name
  return size + 2 * (kModeCount - 1);                                       // "; " between
}

constexpr std::array<char, ModeListSize()> ModeList() {
  std::array<char, ModeListSize()> list{};
  std::size_t at = 0;
  auto put = [&](const char* text) {
    for (std::size_t i = 0; text[i] != 0; ++i) list[at++] = text[i];
  };
  put(kModeListHead);
  for (const ModeEntry& mode : kModeTable) {
    if (mode.number > 1) put("; ");
    list[at++] = static_cast<char>('0' + mode.number);
    put(", #");
    put(mode.name);
  }
  return list;
}

constinit const std::array<char, ModeListSize()> kModeList = ModeList();

constinit const ParameterDescriptor kConvertCharParameters[] = {
    {"StringToConvert", "This parameter specifies the String to convert", 0, kTextType, 0, 0},
    {"ConvertMode", kModeList.data(), 0, kIntegerType, 0, 0},
};

constinit const CommandDescriptor kCommands[] = {
    {"ConvertChar", "Varnu",
     "Converts a Chinese character String from one character-encoding mode to another, and "
     "returns the result String. The Non-Chinese characters are not affected",
     0xC0000001, kTextType, 0x00010000, 0, 2, kConvertCharParameters},
};

// One entry for each command, in the order of kCommands.
constinit const VarnuCommandFunction kCommandFunctions[] = {RunConvertChar};

constexpr std::uint32_t kConstantNumber = 0x00010001;
// The modes of varnu.h, each constant's name and number from the modes' table.
constexpr std::array<ConstantDescriptor, kModeCount> ModeConstants() {
  std::array<ConstantDescriptor, kModeCount> constants{};
  for (int i = 0; i < kModeCount; ++i)
    constants[i] = {kModeTable[i].name, 0, 0, kConstantNumber, 0, 0, static_cast<double>(kModeTable[i].number)};
  return constants;
}
constinit const std::array<ConstantDescriptor, kModeCount> kModeConstants = ModeConstants();
static_assert(sizeof kModeConstants == kModeCount * sizeof(ConstantDescriptor));

}  // namespace

constinit const LibraryDescriptor kLibraryDescriptor = {
    .host_number_0 = 20000101,
    .identifier = "BB6A5573887907226797ABCC2054372C",
    .host_number_8 = 1,
    .host_number_12 = 0,
    .host_number_16 = 50,
    .host_number_20 = 3,
    .host_number_24 = 6,
    .host_number_28 = 3,
    .host_number_32 = 0,
    .display_name = "Lorvane",
    .host_number_40 = 2,
    .description =
        "This library presents support about converting string among different encoding modes.",
    .host_number_48 = 0xC0000000,
    // The maker's details are build settings (VARNU_MAKER_*).
    .maker_company = VARNU_MAKER_COMPANY,
    .maker_postal_code = VARNU_MAKER_POSTAL_CODE,
    .maker_address = VARNU_MAKER_ADDRESS,
    .maker_telephone = VARNU_MAKER_TELEPHONE,
    .maker_second_telephone = VARNU_MAKER_SECOND_TELEPHONE,
    .maker_email = VARNU_MAKER_EMAIL,
    .maker_home_page = VARNU_MAKER_HOME_PAGE,
    .message = "Thank you for using Orvik!",
    .zero_84 = 0,
    .zero_88 = 0,
    .category_count = 1,
    .categories = kCategories,
    .command_count = 1,
    .commands = kCommands,
    .command_functions = kCommandFunctions,
    .zero_112 = 0,
    .zero_116 = 0,
    .notification_entry = ReceiveHostCallback,
    .zero_124 = 0,
    .zero_128 = 0,
    .constant_count = kModeCount,
    .constants = kModeConstants.data(),
    .zero_140 = 0,
};

}  // namespace varnu::host

// The library's descriptor: constant records, complete at load time.
#include "host/descriptor.h"

#include "host/entry_points.h"
#include "varnu_maker.h"

namespace varnu::host {
namespace {

constexpr std::uint32_t kTextType = 0x80000004;
constexpr std::uint32_t kIntegerType = 0x80000301;

// Texts one after another, ended by an empty text: the list ends in two 0x00
// bytes. "0000" is read by the host; the category's name follows it.
constexpr char kCategories[] = "0000Character-Encoding Mode Convert\0";
static_assert(sizeof(kCategories) == 4 + 31 + 2);

constinit const ParameterDescriptor kConvertCharParameters[] = {
    {"StringToConvert", "This parameter specifies the String to convert", 0, kTextType, 0, 0},
    {"ConvertMode",
     "Can be one of the following constants: 1, #GBKToBIG5; 2, #BIG5ToGBK; 3, #GBKCToS; "
     "4, #GBKSToC; 5, #BIG5ToGBKS; 6, #GBKToSJIS; 7, #SJISToGBK",
     0, kIntegerType, 0, 0},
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
// The modes of varnu.h: each constant's name and number from one enumerator.
#define VARNU_MODE_CONSTANT(mode) {#mode, 0, 0, kConstantNumber, 0, 0, mode}
constinit const ConstantDescriptor kModeConstants[] = {
    VARNU_MODE_CONSTANT(GBKToBIG5),
    VARNU_MODE_CONSTANT(BIG5ToGBK),
    VARNU_MODE_CONSTANT(GBKCToS),
    VARNU_MODE_CONSTANT(GBKSToC),
    VARNU_MODE_CONSTANT(BIG5ToGBKS),
    VARNU_MODE_CONSTANT(GBKToSJIS),
    VARNU_MODE_CONSTANT(SJISToGBK),
};
#undef VARNU_MODE_CONSTANT
static_assert(sizeof(kModeConstants) / sizeof(kModeConstants[0]) == SJISToGBK);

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
    .constant_count = 7,
    .constants = kModeConstants,
    .zero_140 = 0,
};

}  // namespace varnu::host

// Every value of the descriptor as the host reads it, by byte offsets from
// the address that GetNewInf returns.
#include <cctype>
#include <cstring>

#include "host_library.h"
#include "memory.h"
#include "varnu_maker.h"

namespace varnu_host_test {
namespace {

using namespace varnu_host;

using Descriptor = HostLibrary;

// Compares the descriptor of a loaded library with expected values written out by byte offset. The
// fixture supplies library_ and view_, where the library record, categories, commands with their
// parameters, and constants are already split up. Most tests read a record through RecordView,
// Word for 32-bit numbers and Text for strings. The last two tests go over the whole view instead:
// one checks that addresses lie inside the library, the other that the printed listing shows the
// records.
struct Word {
  std::uint32_t offset;
  std::uint32_t value;
};
struct Text {
  std::uint32_t offset;
  const char* value;
};

// EXPECT rather than ASSERT lets one run report each wrong offset in the list, not just the first.
void ExpectWords(const RecordView& record, std::initializer_list<Word> words) {
  for (const Word& w : words) EXPECT_EQ(record.Word(w.offset), w.value) << "offset " << w.offset;
}
void ExpectTexts(const RecordView& record, std::initializer_list<Text> texts) {
  for (const Text& t : texts) EXPECT_EQ(record.Text(t.offset), t.value) << "offset " << t.offset;
}

// The loop variable is unsigned char because the cctype functions are undefined for negative
// values other than EOF. An empty string passes, so callers check the size or emptiness
// separately.
bool AllOf(const std::string& s, int (*is)(int)) {
  for (unsigned char c : s)
    if (!is(c)) return false;
  return true;
}
int IsUpperHex(int c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); }
int IsTelephone(int c) { return std::isdigit(c) || std::strchr("+-() ", c) != nullptr; }

TEST_F(Descriptor, LibraryRecordHoldsItsNumbersAndTexts) {
  const RecordView& library = view_.library;
  // 20000101 at offset 0 is 0x01312D65 in hexadecimal, the form the listing test looks for.
  ExpectWords(library, {{0, 20000101}, {8, 1},   {12, 0},   {16, 50},  {20, 3},          {24, 6},
                        {28, 3},       {32, 0},  {40, 2},   {48, 0xC0000000u}, {84, 0},  {88, 0},
                        {92, 1},       {100, 1}, {112, 0},  {116, 0},  {124, 0},         {128, 0},
                        {132, 7},      {140, 0}});
  ExpectTexts(library,
              {{36, "Lorvane"},
               {44, "This library presents support about converting string among different "
                    "encoding modes."},
               {80, "Thank you for using Orvik!"}});
}

// Checks form only, so it holds for whatever maker details the build sets; the next test compares
// the same fields, offsets 52 to 76, with the exact settings.
TEST_F(Descriptor, IdentityAndMakerDetailsHaveTheirForm) {
  const RecordView& library = view_.library;
  const std::string& id = library.Text(4);
  EXPECT_EQ(id.size(), 32u) << id;
  EXPECT_TRUE(AllOf(id, IsUpperHex)) << id;
  EXPECT_FALSE(library.Text(52).empty());                                     // company
  EXPECT_EQ(library.Text(56).size(), 6u);                                     // postal code
  EXPECT_TRUE(AllOf(library.Text(56), [](int c) { return std::isdigit(c); }));
  EXPECT_FALSE(library.Text(60).empty());                                     // address
  EXPECT_EQ(library.Text(60).find('\n'), std::string::npos);
  for (std::uint32_t offset : {64u, 68u}) {                                   // telephones
    EXPECT_FALSE(library.Text(offset).empty());
    EXPECT_TRUE(AllOf(library.Text(offset), IsTelephone)) << library.Text(offset);
  }
  const std::string& email = library.Text(72);
  const std::size_t at = email.find('@');
  // Stops the test here, since the checks below use the position of the '@'.
  ASSERT_NE(at, std::string::npos) << email;
  EXPECT_GT(at, 0u);
  // The search starts at the '@', so a dot in front of it does not count: "a.b@c" would fail.
  EXPECT_NE(email.find('.', at), std::string::npos) << email;
  const std::string& home = library.Text(76);
  EXPECT_TRUE(home.rfind("http://", 0) == 0 || home.rfind("https://", 0) == 0) << home;
}

// The maker's details are the build's settings (VARNU_MAKER_*), read back
// from the loaded library.
TEST_F(Descriptor, MakerDetailsAreTheBuildSettings) {
  ExpectTexts(view_.library, {{52, VARNU_MAKER_COMPANY},
                              {56, VARNU_MAKER_POSTAL_CODE},
                              {60, VARNU_MAKER_ADDRESS},
                              {64, VARNU_MAKER_TELEPHONE},
                              {68, VARNU_MAKER_SECOND_TELEPHONE},
                              {72, VARNU_MAKER_EMAIL},
                              {76, VARNU_MAKER_HOME_PAGE}});
}

TEST_F(Descriptor, CategoryListHoldsOneTextAndAnEmptyOne) {
  EXPECT_EQ(view_.categories, (std::vector<std::string>{"0000Character-Encoding Mode Convert"}));
  // The text, its terminator and the empty text's terminator: two 0x00 bytes.
  EXPECT_EQ(view_.category_list_size, 35u + 2u);
  EXPECT_EQ(view_.categories.size(), view_.library.Word(kCategoryCountAt));
}

TEST_F(Descriptor, CommandAndParameterRecordsHoldEveryValue) {
  // Must be ASSERT: the next line indexes the vector, which would be undefined if it were empty.
  ASSERT_EQ(view_.commands.size(), 1u);
  const CommandView& command = view_.commands[0];
  ExpectTexts(command.record,
              {{0, "ConvertChar"},
               {4, "Varnu"},
               {8, "Converts a Chinese character String from one character-encoding mode to "
                   "another, and returns the result String. The Non-Chinese characters are not "
                   "affected"}});
  ExpectWords(command.record,
              {{12, 0xC0000001u}, {16, 0x80000004u}, {20, 0x00010000u}, {24, 0}, {28, 2}});
  ASSERT_EQ(command.parameters.size(), 2u);
  const RecordView& text = command.parameters[0];
  ExpectTexts(text, {{0, "StringToConvert"}, {4, "This parameter specifies the String to convert"}});
  ExpectWords(text, {{8, 0}, {12, 0x80000004u}, {16, 0}, {20, 0}});
  const RecordView& mode = command.parameters[1];
  ExpectTexts(mode, {{0, "ConvertMode"},
                     {4, "Can be one of the following constants: 1, #GBKToBIG5; 2, #BIG5ToGBK; "
                         "3, #GBKCToS; 4, #GBKSToC; 5, #BIG5ToGBKS; 6, #GBKToSJIS; 7, #SJISToGBK"}});
  ExpectWords(mode, {{8, 0}, {12, 0x80000301u}, {16, 0}, {20, 0}});
  // The second parameter record follows the first without a gap.
  EXPECT_EQ(mode.address - text.address, 24u);
}

TEST_F(Descriptor, ConstantsAreTheSevenModesAsDoubles) {
  const char* const names[] = {"GBKToBIG5", "BIG5ToGBK",  "GBKCToS",  "GBKSToC",
                               "BIG5ToGBKS", "GBKToSJIS", "SJISToGBK"};
  ASSERT_EQ(view_.constants.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    const ConstantView& constant = view_.constants[i];
    EXPECT_EQ(constant.record.Text(0), names[i]);
    ExpectWords(constant.record, {{4, 0}, {8, 0}, {12, 0x00010001u}, {16, 0}, {20, 0}});
    const double mode = i + 1;
    std::uint64_t bits;
    // Compares bit patterns, so the stored value must be the exact double. Mode 7, for example, is
    // 0x401C000000000000, which the listing test expects at +24.
    std::memcpy(&bits, &mode, sizeof bits);
    EXPECT_EQ(constant.value_bits, bits) << names[i];
    // The 8-byte value at offset 24 makes each record 32 bytes, so constant 6 starts 192 bytes
    // after constant 0.
    EXPECT_EQ(constant.record.address, view_.constants[0].record.address + 32u * i);
  }
}

TEST_F(Descriptor, EveryPointerPointsIntoTheLibrary) {
  // Pairs each record with the layout that describes its fields. The pairs hold pointers into
  // view_, so its vectors must not change while the list is in use.
  std::vector<std::pair<const RecordView*, const RecordLayout*>> records = {
      {&view_.library, &kLibraryLayout}};
  for (const CommandView& command : view_.commands) {
    records.push_back({&command.record, &kCommandLayout});
    for (const RecordView& p : command.parameters) records.push_back({&p, &kParameterLayout});
    // The function address sits beside the record in CommandView, so it gets its own check instead
    // of relying on the field loop below.
    EXPECT_TRUE(IsInsideLibrary(library_, command.function));
  }
  for (const ConstantView& c : view_.constants) records.push_back({&c.record, &kConstantLayout});
  for (const auto& [record, layout] : records) {
    EXPECT_TRUE(IsInsideLibrary(library_, record->address)) << layout->name;
    for (int f = 0; f < layout->field_count; ++f) {
      const FieldLayout& field = layout->fields[f];
      // Only text and pointer fields hold addresses. A plain number such as 0xC0000000 at offset
      // 48 of the library record has no reason to fall inside the library.
      if (field.kind != FieldKind::kText && field.kind != FieldKind::kPointer) continue;
      const std::uint32_t pointer = record->Word(field.offset);
      // Null is refused as well, so a text or pointer field added to a layout must be filled in
      // each record of that kind.
      EXPECT_NE(pointer, 0u) << layout->name << " +" << field.offset;
      EXPECT_TRUE(IsInsideLibrary(library_, pointer)) << layout->name << " +" << field.offset;
    }
  }
}

TEST_F(Descriptor, ListingShowsEveryRecord) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  PrintDescriptor(view_, file);
  // Besides going back to the start, this is required by C between writing to a stream and reading
  // from it.
  std::rewind(file);
  std::string listing;
  // c is an int so that a 0xFF byte stays distinct from EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) listing.push_back(static_cast<char>(c));
  std::fclose(file);
  // Each fragment is searched for on its own, so their order in the listing is not checked. The
  // column spacing inside a fragment does matter.
  for (const char* part :
       {"LibraryDescriptor at", "+0   0x01312D65", "\"Lorvane\"", "Category list at",
        "\"0000Character-Encoding Mode Convert\"", "CommandDescriptor[0]", "\"ConvertChar\"",
        "ParameterDescriptor[1]", "\"ConvertMode\"", "Command function table at",
        "Notification entry at", "ConstantDescriptor[6]", "\"SJISToGBK\"",
        "+24  0x401C000000000000"})
    EXPECT_NE(listing.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace varnu_host_test

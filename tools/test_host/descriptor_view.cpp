/*
 * Turns a descriptor in memory into a DescriptorView and prints that view as a listing. Tables of
 * offset, kind and label describe the records, so one reader and one printer serve the four record
 * types. ReadDescriptor starts from the library record, whose counts and pointers lead to the
 * categories, the commands with their parameters, and the constants; a refused list is noted in
 * problems and reading goes on. Words and texts are copied into the view, but PrintRecord fetches
 * doubles from memory again, so the library must still be loaded when PrintDescriptor runs.
 */
#include "descriptor_view.h"

#include <cinttypes>

#include "memory.h"

namespace varnu_host {
namespace {

using K = FieldKind;

// The rows cover the 144 bytes without a gap: 36 fields of 4 bytes, at 0 to 140. Labels and kinds
// steer just the text reading and the listing; ReadDescriptor finds counts and pointers through
// the k...At constants in the header, so a moved field has to change in both places.
constexpr FieldLayout kLibraryFields[] = {
    {0, K::kNumber, "host number"},
    {4, K::kText, "identifying string"},
    {8, K::kNumber, "host number"},
    {12, K::kNumber, "host number"},
    {16, K::kNumber, "host number"},
    {20, K::kNumber, "host number"},
    {24, K::kNumber, "host number"},
    {28, K::kNumber, "host number"},
    {32, K::kNumber, "host number"},
    {36, K::kText, "display name"},
    {40, K::kNumber, "host number"},
    {44, K::kText, "description"},
    {48, K::kNumber, "host number"},
    {52, K::kText, "maker's company"},
    {56, K::kText, "maker's postal code"},
    {60, K::kText, "maker's postal address"},
    {64, K::kText, "maker's telephone"},
    {68, K::kText, "maker's second telephone"},
    {72, K::kText, "maker's e-mail address"},
    {76, K::kText, "maker's home page"},
    {80, K::kText, "message"},
    {84, K::kZero, "zero"},
    {88, K::kZero, "zero"},
    {92, K::kCount, "categories"},
    {96, K::kPointer, "category list"},
    {100, K::kCount, "commands"},
    {104, K::kPointer, "command records"},
    {108, K::kPointer, "command function table"},
    {112, K::kZero, "zero"},
    {116, K::kZero, "zero"},
    {120, K::kPointer, "notification entry"},
    {124, K::kZero, "zero"},
    {128, K::kZero, "zero"},
    {132, K::kCount, "constants"},
    {136, K::kPointer, "constant records"},
    {140, K::kZero, "zero"},
};

// Nine 4-byte fields make 36 bytes, which is also the step from one command to the next in the
// array. The rows at 28 and 32 must agree with kParameterCountAt and kParametersAt.
constexpr FieldLayout kCommandFields[] = {
    {0, K::kText, "name"},
    {4, K::kText, "second name"},
    {8, K::kText, "description"},
    {12, K::kNumber, "host number"},
    {16, K::kNumber, "result type code"},
    {20, K::kNumber, "host number"},
    {24, K::kZero, "zero"},
    {28, K::kCount, "parameters"},
    {32, K::kPointer, "parameter records"},
};

constexpr FieldLayout kParameterFields[] = {
    {0, K::kText, "name"},        {4, K::kText, "description"}, {8, K::kZero, "zero"},
    {12, K::kNumber, "type code"}, {16, K::kZero, "zero"},       {20, K::kZero, "zero"},
};

// Six 4-byte fields and one double make 32 bytes. The double at 24 spans word indexes 6 and 7, so
// this table has seven rows for eight words.
constexpr FieldLayout kConstantFields[] = {
    {0, K::kText, "name"},          {4, K::kZero, "zero"},  {8, K::kZero, "zero"},
    {12, K::kNumber, "host number"}, {16, K::kZero, "zero"}, {20, K::kZero, "zero"},
    {24, K::kDouble, "value"},
};

// N is deduced from the array, so the field count follows the table when a row is added. The size
// is passed by hand and has to be kept in step with the last row.
template <std::size_t N>
constexpr RecordLayout Layout(const char* name, std::uint32_t size, const FieldLayout (&fields)[N]) {
  return {name, size, fields, static_cast<int>(N)};
}

// Longer lists than these mean that a count is not a count.
constexpr std::uint32_t kMostEntries = 256;

// Copies a record word by word, then fetches the text behind each non-null text pointer. Offsets
// in the layout must be multiples of 4 below its size, since they index the vectors without a
// check.
RecordView ReadRecord(std::uint32_t address, const RecordLayout& layout) {
  RecordView record;
  record.address = address;
  record.words.resize(layout.size / 4);
  // Texts run parallel to words, so one offset finds both: the display name at 36 is words[9] as a
  // pointer and texts[9] as characters.
  record.texts.resize(layout.size / 4);
  for (std::uint32_t i = 0; i < layout.size / 4; ++i) record.words[i] = ReadWord(address + 4 * i);
  for (int f = 0; f < layout.field_count; ++f) {
    const FieldLayout& field = layout.fields[f];
    const std::uint32_t pointer = record.words[field.offset / 4];
    if (field.kind == K::kText && pointer != 0) record.texts[field.offset / 4] = ReadText(pointer);
  }
  return record;
}

// Decides whether a counted list may be walked. A count of 0 is an ordinary empty list, whatever
// the pointer, and is not reported. A count of 3 with a null pointer is reported, and so is 257
// with a valid one, while 256 still passes.
bool Followable(DescriptorView* view, const char* what, std::uint32_t count,
                std::uint32_t pointer) {
  if (count == 0) return false;
  if (pointer == 0 || count > kMostEntries) {
    view->problems.push_back(std::string(what) + ": count " + std::to_string(count) +
                             (pointer == 0 ? " with a null pointer" : " is not plausible"));
    return false;
  }
  return true;
}

// Prints one line per row of the layout, in table order. Fields of kind kZero are shown as found,
// not checked, so a value other than 0 has to be spotted in the hexadecimal column.
void PrintRecord(std::FILE* out, const char* title, const RecordView& record,
                 const RecordLayout& layout) {
  std::fprintf(out, "%s at 0x%08" PRIX32 " (%" PRIu32 " bytes)\n", title, record.address,
               layout.size);
  for (int f = 0; f < layout.field_count; ++f) {
    const FieldLayout& field = layout.fields[f];
    const std::uint32_t word = record.Word(field.offset);
    std::fprintf(out, "  +%-3" PRIu32 " ", field.offset);
    switch (field.kind) {
      // The word fetched above holds just the low half of a double, so both halves are read from
      // the record's address in memory. Sixteen digits and two spaces take the same width as eight
      // digits and ten spaces, which keeps the labels aligned, and %.17g gives enough digits to
      // restore the exact double.
      case K::kDouble:
        std::fprintf(out, "0x%016" PRIX64 "  %-24s %.17g\n", ReadQuad(record.address + field.offset),
                     field.label, ReadDouble(record.address + field.offset));
        break;
      case K::kText:
        if (word == 0)
          std::fprintf(out, "0x%08" PRIX32 "          %-24s (none)\n", word, field.label);
        else
          std::fprintf(out, "0x%08" PRIX32 "          %-24s \"%s\"\n", word, field.label,
                       record.Text(field.offset).c_str());
        break;
      case K::kNumber:
        std::fprintf(out, "0x%08" PRIX32 "          %-24s %" PRIu32 "\n", word, field.label, word);
        break;
      case K::kCount:
        std::fprintf(out, "0x%08" PRIX32 "          %-24s %" PRIu32 "\n", word, field.label, word);
        break;
      case K::kZero:
      case K::kPointer:
        std::fprintf(out, "0x%08" PRIX32 "          %s\n", word, field.label);
        break;
    }
  }
}

}  // namespace

const RecordLayout kLibraryLayout = Layout("LibraryDescriptor", 144, kLibraryFields);
const RecordLayout kCommandLayout = Layout("CommandDescriptor", 36, kCommandFields);
const RecordLayout kParameterLayout = Layout("ParameterDescriptor", 24, kParameterFields);
const RecordLayout kConstantLayout = Layout("ConstantDescriptor", 32, kConstantFields);

DescriptorView ReadDescriptor(std::uint32_t address) {
  DescriptorView view;
  view.address = address;
  // The caller gets a view with address 0 and one problem; PrintDescriptor prints that problem and
  // stops before it touches the empty library record, whose Word would throw.
  if (address == 0) {
    view.problems.push_back("GetNewInf returned null");
    return view;
  }
  view.library = ReadRecord(address, kLibraryLayout);
  const RecordView& library = view.library;

  // The categories are texts laid end to end and closed by an empty one, so the walk goes by the
  // texts themselves. The count at 92 matters only when the pointer is null: above 0 it makes the
  // missing list a problem.
  const std::uint32_t categories = library.Word(kCategoryListAt);
  if (categories != 0) {
    std::uint32_t at = categories;
    // One turn more than kMostEntries leaves room for 256 names and the closing empty text.
    for (std::uint32_t n = 0; n <= kMostEntries; ++n) {
      bool terminated = false;
      const std::string text = ReadText(at, &terminated);
      // Advancing before the test for an empty text counts the closing byte too: "ab", "c" and the
      // empty text advance by 3, 2 and 1, so category_list_size becomes 6.
      at += static_cast<std::uint32_t>(text.size()) + 1;
      if (text.empty()) break;
      view.categories.push_back(text);
    }
    view.category_list_size = at - categories;
  } else if (library.Word(kCategoryCountAt) != 0) {
    view.problems.push_back("category list: null pointer");
  }

  const std::uint32_t command_count = library.Word(kCommandCountAt);
  const std::uint32_t commands = library.Word(kCommandsAt);
  const std::uint32_t functions = library.Word(kCommandFunctionsAt);
  if (Followable(&view, "commands", command_count, commands)) {
    for (std::uint32_t i = 0; i < command_count; ++i) {
      CommandView command;
      command.record = ReadRecord(commands + i * kCommandLayout.size, kCommandLayout);
      // The function table runs parallel to the command records: command 2 has its record at
      // commands + 72 and its function at functions + 8. Without a table the function stays 0,
      // which Run in main.cpp takes as not callable.
      if (functions != 0) command.function = ReadWord(functions + 4 * i);
      const std::uint32_t count = command.record.Word(kParameterCountAt);
      const std::uint32_t parameters = command.record.Word(kParametersAt);
      if (Followable(&view, "parameters", count, parameters))
        for (std::uint32_t p = 0; p < count; ++p)
          command.parameters.push_back(
              ReadRecord(parameters + p * kParameterLayout.size, kParameterLayout));
      view.commands.push_back(std::move(command));
    }
    // Reported once after the loop rather than per command, and only when there are commands that
    // need the table.
    if (functions == 0) view.problems.push_back("command function table: null pointer");
  }

  const std::uint32_t constant_count = library.Word(kConstantCountAt);
  const std::uint32_t constants = library.Word(kConstantsAt);
  if (Followable(&view, "constants", constant_count, constants)) {
    for (std::uint32_t i = 0; i < constant_count; ++i) {
      ConstantView constant;
      constant.record = ReadRecord(constants + i * kConstantLayout.size, kConstantLayout);
      // The value is kept both as a double and as its raw bits, because the bits also tell apart
      // values that compare equal, such as 0.0 and -0.0.
      constant.value = ReadDouble(constant.record.address + kConstantValueAt);
      constant.value_bits = ReadQuad(constant.record.address + kConstantValueAt);
      view.constants.push_back(constant);
    }
  }
  view.notification_entry = library.Word(kNotificationEntryAt);
  return view;
}

// Problems come first, so they are printed even when there is no descriptor to list. The records
// follow from the view, with the function table after the commands because its lines borrow their
// names.
void PrintDescriptor(const DescriptorView& view, std::FILE* out) {
  for (const std::string& problem : view.problems) std::fprintf(out, "problem: %s\n", problem.c_str());
  if (view.address == 0) return;
  PrintRecord(out, "LibraryDescriptor", view.library, kLibraryLayout);

  std::fprintf(out, "\nCategory list at 0x%08" PRIX32 " (%" PRIu32 " bytes)\n",
               view.library.Word(kCategoryListAt), view.category_list_size);
  for (std::size_t i = 0; i < view.categories.size(); ++i)
    std::fprintf(out, "  [%zu] \"%s\"\n", i, view.categories[i].c_str());
  std::fprintf(out, "  [%zu] \"\" (end of list)\n", view.categories.size());

  for (std::size_t c = 0; c < view.commands.size(); ++c) {
    const CommandView& command = view.commands[c];
    std::fprintf(out, "\n");
    const std::string title = "CommandDescriptor[" + std::to_string(c) + "]";
    PrintRecord(out, title.c_str(), command.record, kCommandLayout);
    for (std::size_t p = 0; p < command.parameters.size(); ++p) {
      const std::string name = "ParameterDescriptor[" + std::to_string(p) + "]";
      PrintRecord(out, name.c_str(), command.parameters[p], kParameterLayout);
    }
  }

  std::fprintf(out, "\nCommand function table at 0x%08" PRIX32 "\n",
               view.library.Word(kCommandFunctionsAt));
  for (std::size_t c = 0; c < view.commands.size(); ++c)
    std::fprintf(out, "  [%zu] 0x%08" PRIX32 "  runs \"%s\"\n", c, view.commands[c].function,
                 view.commands[c].record.Text(0).c_str());
  std::fprintf(out, "Notification entry at 0x%08" PRIX32 "\n", view.notification_entry);

  for (std::size_t i = 0; i < view.constants.size(); ++i) {
    std::fprintf(out, "\n");
    const std::string title = "ConstantDescriptor[" + std::to_string(i) + "]";
    PrintRecord(out, title.c_str(), view.constants[i].record, kConstantLayout);
  }
}

}  // namespace varnu_host

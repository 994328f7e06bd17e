#pragma once
// The host's own reading of the library's descriptor: every record walked by
// byte offsets from the address that GetNewInf returned. Nothing here uses
// the library's own record types, so a layout fault in them cannot hide.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace varnu_host {

enum class FieldKind {
  kNumber,   // a number that the host interprets
  kText,     // a pointer to a zero-terminated text
  kZero,     // holds 0
  kCount,    // the length of the list that the next field points to
  kPointer,  // a pointer to a list or a function
  kDouble,   // an 8-byte IEEE 754 double
};

struct FieldLayout {
  std::uint32_t offset;
  FieldKind kind;
  const char* label;
};

struct RecordLayout {
  const char* name;
  std::uint32_t size;
  const FieldLayout* fields;
  int field_count;
};

extern const RecordLayout kLibraryLayout;    // 144 bytes
extern const RecordLayout kCommandLayout;    // 36 bytes
extern const RecordLayout kParameterLayout;  // 24 bytes
extern const RecordLayout kConstantLayout;   // 32 bytes

// Offsets of the fields that lead from one record to the next.
inline constexpr std::uint32_t kCategoryCountAt = 92;
inline constexpr std::uint32_t kCategoryListAt = 96;
inline constexpr std::uint32_t kCommandCountAt = 100;
inline constexpr std::uint32_t kCommandsAt = 104;
inline constexpr std::uint32_t kCommandFunctionsAt = 108;
inline constexpr std::uint32_t kNotificationEntryAt = 120;
inline constexpr std::uint32_t kConstantCountAt = 132;
inline constexpr std::uint32_t kConstantsAt = 136;
inline constexpr std::uint32_t kParameterCountAt = 28;
inline constexpr std::uint32_t kParametersAt = 32;
inline constexpr std::uint32_t kConstantValueAt = 24;

// One record as read: its address, its bytes as 32-bit words, and the text
// that each text field points to.
struct RecordView {
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words;
  std::vector<std::string> texts;  // by word index; empty for other fields

  std::uint32_t Word(std::uint32_t offset) const { return words.at(offset / 4); }
  const std::string& Text(std::uint32_t offset) const { return texts.at(offset / 4); }
};

struct CommandView {
  RecordView record;
  std::vector<RecordView> parameters;
  std::uint32_t function = 0;  // its entry of the command function table
};

struct ConstantView {
  RecordView record;
  double value = 0;
  std::uint64_t value_bits = 0;
};

struct DescriptorView {
  std::uint32_t address = 0;
  RecordView library;
  std::vector<std::string> categories;
  std::uint32_t category_list_size = 0;  // bytes, the closing empty text included
  std::vector<CommandView> commands;
  std::vector<ConstantView> constants;
  std::uint32_t notification_entry = 0;
  std::vector<std::string> problems;  // what could not be read
};

// Reads the whole descriptor at `address`. Lists are followed only when
// their pointer is not null and their count is plausible; what cannot be
// followed is named in `problems`.
DescriptorView ReadDescriptor(std::uint32_t address);

// A readable listing: every record with its fields, offsets and texts.
void PrintDescriptor(const DescriptorView& view, std::FILE* out);

}  // namespace varnu_host

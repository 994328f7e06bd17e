/*
 * Defines a tree of constant records that a host program walks by address to find one command, its
 * parameters, the mode constants and the functions to call. The host starts at the library record,
 * whose address GetNewInf returns, and follows pointers to arrays, each with its length in a
 * separate count field. Two function pointers lead back into the library: one table entry runs the
 * command, the other receives the host's callback. The assertions at the end stop the build when a
 * field moves.
 */
#pragma once
// The records through which the host learns what this library offers. The
// host reads them in place, so their layout is a byte-level format: every
// field is 4 bytes wide except a constant's 8-byte value, and records of an
// array follow one another without gaps. 32-bit targets only.
#include <cstddef>
#include <cstdint>

#include "varnu.h"

namespace varnu::host {

using Text = const char*;

// One argument of a command; its place in the array is the index of its argument cell, so the text
// is 0 and the mode 1. The arrays in descriptor.cpp are initialized by position, so a change of
// field order must be made there too.
struct ParameterDescriptor {
  Text name;
  Text description;
  // The number in such a name is the field's byte offset: two 4-byte pointers come first, so this
  // one is at 8.
  std::uint32_t zero_8;
  std::uint32_t type_code;
  std::uint32_t zero_16;
  std::uint32_t zero_20;
};

struct CommandDescriptor {
  Text name;
  Text second_name;  // the name of the exported conversion function
  Text description;
  std::uint32_t host_number_12;
  std::uint32_t result_type_code;
  std::uint32_t host_number_20;
  std::uint32_t zero_24;
  // Must equal the length of the array at parameters; RunConvertChar reads cells 0 and 1 and is
  // passed no count.
  std::uint32_t parameter_count;
  const ParameterDescriptor* parameters;
};

// Six 4-byte fields put the double at offset 24, a multiple of 8, so no padding appears whether
// the target aligns a double to 4 or 8 bytes.
struct ConstantDescriptor {
  Text name;
  std::uint32_t zero_4;
  std::uint32_t zero_8;
  std::uint32_t host_number_12;
  std::uint32_t zero_16;
  std::uint32_t zero_20;
  double value;
};

// Initialized by designators, which C++ requires in declaration order.
struct LibraryDescriptor {
  std::uint32_t host_number_0;
  Text identifier;  // 32 upper-case hexadecimal digits
  std::uint32_t host_number_8;
  std::uint32_t host_number_12;
  std::uint32_t host_number_16;
  std::uint32_t host_number_20;
  std::uint32_t host_number_24;
  std::uint32_t host_number_28;
  std::uint32_t host_number_32;
  Text display_name;
  std::uint32_t host_number_40;
  Text description;
  std::uint32_t host_number_48;
  Text maker_company;
  Text maker_postal_code;  // six digits
  Text maker_address;      // one line
  Text maker_telephone;
  Text maker_second_telephone;
  Text maker_email;
  Text maker_home_page;
  Text message;
  std::uint32_t zero_84;
  std::uint32_t zero_88;
  std::uint32_t category_count;
  const char* categories;  // texts one after another, ended by an empty text
  // One count covers both commands and command_functions, which are matched by index: a new
  // command needs an entry in each array and a higher count.
  std::uint32_t command_count;
  const CommandDescriptor* commands;
  const VarnuCommandFunction* command_functions;
  std::uint32_t zero_112;
  std::uint32_t zero_116;
  // Has to receive message 1 before a command runs: without a stored callback CallHost returns 0,
  // no copy is made and the command's result is null.
  VarnuNotificationEntry notification_entry;
  std::uint32_t zero_124;
  std::uint32_t zero_128;
  std::uint32_t constant_count;
  const ConstantDescriptor* constants;
  std::uint32_t zero_140;
};

// The extern declaration gives the constant external linkage, which a const object at namespace
// scope lacks by default; entry_points.cpp needs it to return the address.
extern const LibraryDescriptor kLibraryDescriptor;

// The layout is the format: check every size and every offset.
static_assert(sizeof(void*) == 4 && sizeof(VarnuCommandFunction) == 4 &&
              sizeof(VarnuNotificationEntry) == 4 && sizeof(double) == 8);

// The size alone would miss two swapped 4-byte fields, so each offset is checked as well.
static_assert(sizeof(ParameterDescriptor) == 24);
static_assert(offsetof(ParameterDescriptor, name) == 0);
static_assert(offsetof(ParameterDescriptor, description) == 4);
static_assert(offsetof(ParameterDescriptor, zero_8) == 8);
static_assert(offsetof(ParameterDescriptor, type_code) == 12);
static_assert(offsetof(ParameterDescriptor, zero_16) == 16);
static_assert(offsetof(ParameterDescriptor, zero_20) == 20);

static_assert(sizeof(CommandDescriptor) == 36);
static_assert(offsetof(CommandDescriptor, name) == 0);
static_assert(offsetof(CommandDescriptor, second_name) == 4);
static_assert(offsetof(CommandDescriptor, description) == 8);
static_assert(offsetof(CommandDescriptor, host_number_12) == 12);
static_assert(offsetof(CommandDescriptor, result_type_code) == 16);
static_assert(offsetof(CommandDescriptor, host_number_20) == 20);
static_assert(offsetof(CommandDescriptor, zero_24) == 24);
static_assert(offsetof(CommandDescriptor, parameter_count) == 28);
static_assert(offsetof(CommandDescriptor, parameters) == 32);

static_assert(sizeof(ConstantDescriptor) == 32);
static_assert(offsetof(ConstantDescriptor, name) == 0);
static_assert(offsetof(ConstantDescriptor, zero_4) == 4);
static_assert(offsetof(ConstantDescriptor, zero_8) == 8);
static_assert(offsetof(ConstantDescriptor, host_number_12) == 12);
static_assert(offsetof(ConstantDescriptor, zero_16) == 16);
static_assert(offsetof(ConstantDescriptor, zero_20) == 20);
static_assert(offsetof(ConstantDescriptor, value) == 24);

// 36 fields of 4 bytes give 144.
static_assert(sizeof(LibraryDescriptor) == 144);
static_assert(offsetof(LibraryDescriptor, host_number_0) == 0);
static_assert(offsetof(LibraryDescriptor, identifier) == 4);
static_assert(offsetof(LibraryDescriptor, host_number_8) == 8);
static_assert(offsetof(LibraryDescriptor, host_number_12) == 12);
static_assert(offsetof(LibraryDescriptor, host_number_16) == 16);
static_assert(offsetof(LibraryDescriptor, host_number_20) == 20);
static_assert(offsetof(LibraryDescriptor, host_number_24) == 24);
static_assert(offsetof(LibraryDescriptor, host_number_28) == 28);
static_assert(offsetof(LibraryDescriptor, host_number_32) == 32);
static_assert(offsetof(LibraryDescriptor, display_name) == 36);
static_assert(offsetof(LibraryDescriptor, host_number_40) == 40);
static_assert(offsetof(LibraryDescriptor, description) == 44);
static_assert(offsetof(LibraryDescriptor, host_number_48) == 48);
static_assert(offsetof(LibraryDescriptor, maker_company) == 52);
static_assert(offsetof(LibraryDescriptor, maker_postal_code) == 56);
static_assert(offsetof(LibraryDescriptor, maker_address) == 60);
static_assert(offsetof(LibraryDescriptor, maker_telephone) == 64);
static_assert(offsetof(LibraryDescriptor, maker_second_telephone) == 68);
static_assert(offsetof(LibraryDescriptor, maker_email) == 72);
static_assert(offsetof(LibraryDescriptor, maker_home_page) == 76);
static_assert(offsetof(LibraryDescriptor, message) == 80);
static_assert(offsetof(LibraryDescriptor, zero_84) == 84);
static_assert(offsetof(LibraryDescriptor, zero_88) == 88);
static_assert(offsetof(LibraryDescriptor, category_count) == 92);
static_assert(offsetof(LibraryDescriptor, categories) == 96);
static_assert(offsetof(LibraryDescriptor, command_count) == 100);
static_assert(offsetof(LibraryDescriptor, commands) == 104);
// varnu.h tells hosts this offset and 120 for notification_entry.
static_assert(offsetof(LibraryDescriptor, command_functions) == 108);
static_assert(offsetof(LibraryDescriptor, zero_112) == 112);
static_assert(offsetof(LibraryDescriptor, zero_116) == 116);
static_assert(offsetof(LibraryDescriptor, notification_entry) == 120);
static_assert(offsetof(LibraryDescriptor, zero_124) == 124);
static_assert(offsetof(LibraryDescriptor, zero_128) == 128);
static_assert(offsetof(LibraryDescriptor, constant_count) == 132);
static_assert(offsetof(LibraryDescriptor, constants) == 136);
static_assert(offsetof(LibraryDescriptor, zero_140) == 140);

}  // namespace varnu::host

// The host's conversation with the real library: the callback hand-over,
// requests for memory and runs of ConvertChar, all through the descriptor.
#include <climits>

#include "host_library.h"
#include "memory.h"
#include "tables/conversions.h"

namespace varnu_host_test {
namespace {

using namespace varnu_host;

// ASCII text is the same before and after conversion, which suits tests about the callback and the
// memory rather than the tables.
const Bytes kAbc = {'a', 'b', 'c'};
const Bytes kGuo = {0xB9, 0xFA};  // GBK U+56FD; BIG5 0xB0EA

using Behaviour = HostLibrary;

const std::vector<HostRequest>& Requests() { return Host().requests; }

// Expects exactly one request since the list was last emptied, so a caller that converts several
// times must reset the host in between. The size counts the terminator: 4 for kAbc and 3 for kGuo.
// The count is asserted first because the lines after it read entry 0.
void ExpectOneRequest(int callback, std::uint32_t size) {
  ASSERT_EQ(Requests().size(), 1u);
  const HostRequest& request = Requests()[0];
  EXPECT_EQ(request.callback, callback);
  EXPECT_EQ(request.message, kMessageAllocate);
  EXPECT_EQ(request.first, size);
  EXPECT_EQ(request.second, 0u);
}

TEST_F(Behaviour, EntriesUseTheDocumentedCallingConventions) {
  // stdcall on 32-bit Windows: the callee removes its arguments; the command
  // function is cdecl everywhere.
  EXPECT_EQ(CallGetNewInf(library_).removed, 0);
  // Message 1 hands over the callback, with its address as the second argument and 0 as the third.
  const CallResult notified = Notify(notification_, 1, AddressOf(&FirstHostCallback), 0);
  EXPECT_EQ(notified.value, 0u);
  // The notification function takes three arguments and Varnu two, so the expected number of
  // removed bytes differs between them; the command function follows the C convention and leaves
  // its arguments to the caller.
  EXPECT_EQ(notified.removed, RemovedBytes(Convention::kApi, 3));
  EXPECT_EQ(Convert(kAbc, 1).removed, RemovedBytes(Convention::kC, 3));

  unsigned char text[] = {0xB9, 0xFA, 0};
  const CallResult varnu = CallFunction(FindExport(library_, "Varnu"), {AddressOf(text), 1});
  EXPECT_EQ(varnu.value, 1u);
  EXPECT_EQ(varnu.removed, RemovedBytes(Convention::kApi, 2));
  EXPECT_EQ(Bytes(text, text + 2), (Bytes{0xB0, 0xEA}));
}

TEST_F(Behaviour, GetNewInfReturnsTheSameDescriptorEveryTime) {
  const std::uint32_t first = CallGetNewInf(library_).value;
  EXPECT_NE(first, 0u);
  // An address inside the library's own image means the descriptor is not a block that somebody
  // would have to free.
  EXPECT_TRUE(IsInsideLibrary(library_, first));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CallGetNewInf(library_).value, first);
}

TEST_F(Behaviour, WithoutACallbackConvertCharYieldsNullAndAsksNobody) {
  // Modes 1 and 6 are valid and 9 is not: the returned number reports on the mode even when there
  // is no memory and the result is null.
  for (std::int32_t mode : {1, 6, 9}) {
    const ConvertCharRun run = Convert(kAbc, mode);
    EXPECT_EQ(run.result, 0u) << mode;
    EXPECT_EQ(run.returned, mode == 9 ? 0 : 1) << mode;
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Behaviour, MessageOneStoresTheCallback) {
  EXPECT_EQ(HandOver(1, &FirstHostCallback), 0);
  const ConvertCharRun run = Convert(kAbc, 3);
  EXPECT_EQ(run.returned, 1);
  ExpectOneRequest(1, 4);
  // The result must be the very address the host answered with, not a pointer to some other
  // buffer.
  EXPECT_EQ(run.result, Requests()[0].answer);
  bool terminated = false;
  EXPECT_EQ(BlockText(run.result, &terminated), kAbc);
  EXPECT_TRUE(terminated);
}

// Runs in two halves, because one alone would miss a case: without a callback, the other messages
// must not store one; with the first callback in place, they must neither replace nor clear it.
// Offering the second callback makes a wrong replacement visible as a request to callback 2.
TEST_F(Behaviour, OtherMessagesReturnMinusOneAndChangeNothing) {
  for (std::uint32_t message : {0u, 2u, 2024u, 0xFFFFFFFFu})
    EXPECT_EQ(HandOver(message, &SecondHostCallback), -1) << message;
  EXPECT_EQ(Convert(kAbc, 1).result, 0u);  // still no callback
  EXPECT_TRUE(Requests().empty());

  ASSERT_EQ(HandOver(1, &FirstHostCallback), 0);
  for (std::uint32_t message : {0u, 2u, 2024u, 0xFFFFFFFFu})
    EXPECT_EQ(HandOver(message, &SecondHostCallback), -1) << message;
  EXPECT_NE(Convert(kAbc, 1).result, 0u);
  ExpectOneRequest(1, 4);  // the first callback is still the one asked
}

TEST_F(Behaviour, ASecondMessageOneReplacesTheCallback) {
  ASSERT_EQ(HandOver(1, &FirstHostCallback), 0);
  ASSERT_EQ(HandOver(1, &SecondHostCallback), 0);
  EXPECT_NE(Convert(kAbc, 1).result, 0u);
  // The single request has to come from callback 2; had both been kept and asked, the count would
  // be two.
  ExpectOneRequest(2, 4);
}

TEST_F(Behaviour, AHostThatGivesNoMemoryGetsNullAndNothingIsWritten) {
  ASSERT_EQ(HandOver(1, &FirstHostCallback), 0);
  Host().give_no_memory = true;
  ConvertCharRun run = Convert(kGuo, 1);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.returned, 1);
  ExpectOneRequest(1, 3);
  // Running out of memory does not change the returned number: it was 1 for valid mode 1 above and
  // is 0 for mode 9 here, with a null result both times.
  run = Convert(kGuo, 9);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.returned, 0);
}

TEST_F(Behaviour, NullAndEmptyTextsYieldNullWithoutAskingTheHost) {
  ASSERT_EQ(HandOver(1, &FirstHostCallback), 0);
  const Bytes empty;
  // The cast gives both list elements the type const Bytes*; with a bare nullptr the loop's
  // element type could not be deduced.
  for (const Bytes* text : {static_cast<const Bytes*>(nullptr), &empty}) {
    for (std::int32_t mode : {1, 7, 0, 8}) {
      const ConvertCharRun run = Convert(text, mode);
      EXPECT_EQ(run.result, 0u) << mode;
      // Modes 1 and 7 are the ends of the valid range and 0 and 8 lie just outside it, so the
      // expected numbers are 1, 1, 0 and 0 for the null text as well as the empty one.
      EXPECT_EQ(run.returned, mode >= 1 && mode <= varnu::kModeCount ? 1 : 0) << mode;
    }
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Behaviour, ConvertCharReturnsAConvertedCopyInHostMemory) {
  ASSERT_EQ(HandOver(1, &FirstHostCallback), 0);
  const ConvertCharRun run = Convert(kGuo, 1);  // the argument is checked unchanged
  EXPECT_EQ(run.returned, 1);
  ExpectOneRequest(1, 3);
  // The result has to be a block that the host knows, since the host owns the memory it gave out.
  ASSERT_NE(FindHostBlock(run.result), nullptr);
  bool terminated = false;
  EXPECT_EQ(BlockText(run.result, &terminated), (Bytes{0xB0, 0xEA}));
  EXPECT_TRUE(terminated);
  // Only the value of the result cell is written; no argument cell changes.
  EXPECT_TRUE(run.result_cell_rest_kept);
  EXPECT_TRUE(run.argument_cells_kept);
}

TEST_F(Behaviour, ARejectedModeLeavesAnUnconvertedCopyAndReturnsZero) {
  ASSERT_EQ(HandOver(1, &FirstHostCallback), 0);
  for (std::int32_t mode : {0, varnu::kModeCount + 1, varnu::kModeCount + 2, -1, INT32_MIN, INT32_MAX}) {
    // Clears the requests of the previous round, so that ExpectOneRequest counts only this
    // conversion. The library keeps the callback, which is why it is handed over once before the
    // loop.
    ResetHost();
    const ConvertCharRun run = Convert(kGuo, mode);
    EXPECT_EQ(run.returned, 0) << mode;
    ExpectOneRequest(1, 3);
    bool terminated = false;
    // The copy is made whatever the mode is, so a rejected mode still asks for 3 bytes and yields
    // B9 FA as it came.
    EXPECT_EQ(BlockText(run.result, &terminated), kGuo) << mode;
    EXPECT_TRUE(terminated);
  }
}

TEST_F(Behaviour, ConvertCharGivesWhatVarnuGivesInEveryMode) {
  ASSERT_EQ(HandOver(1, &FirstHostCallback), 0);
  // Mixes ASCII, double-byte pairs, a pair whose second byte is the ASCII backslash 0x5C, and a
  // final 0x80 right before the terminator, so that each mode meets bytes it has to pair up
  // differently.
  const Bytes text = {'A', 0xB9, 0xFA, 0x87, 0xF8, 0xB0, 0xEA, ' ', 0x82, 0xA0,
                      0xA4, 0xA4, 0x81, 0x5C, 0xE0, 0x40, 0xFE, 0xFE, 0x80};
  const std::uint32_t varnu = FindExport(library_, "Varnu");
  for (std::int32_t mode = 1; mode <= varnu::kModeCount; ++mode) {
    // The expected text comes from calling Varnu in the same library on a separate copy. This
    // compares the two ways in with each other and says nothing about whether the conversion
    // itself is right.
    Bytes expected = text;
    expected.push_back(0);
    ASSERT_EQ(CallFunction(varnu, {AddressOf(expected.data()), static_cast<std::uint32_t>(mode)})
                  .value,
              1u);
    expected.pop_back();
    const ConvertCharRun run = Convert(text, mode);
    EXPECT_EQ(run.returned, 1) << mode;
    bool terminated = false;
    EXPECT_EQ(BlockText(run.result, &terminated), expected) << mode;
    EXPECT_TRUE(terminated) << mode;
  }
}

// The library's own Varnu: the euro sign 0x80 of code page 936 stands alone
// in GBK text (价格为50€，含税 to 價格為50€，含稅), and mode 7 writes the
// ideographic space as GBK's 0xA1A1, which mode 6 takes back, as it does the
// 0xA3A0 that mode 7 wrote before.
TEST_F(Behaviour, VarnuKeepsTheEuroSignAloneAndWritesGbksIdeographicSpace) {
  const std::uint32_t varnu = FindExport(library_, "Varnu");
  // Takes the text by value, so each call converts its own copy and the constants below can serve
  // as both input and expected output. EXPECT is used because ASSERT cannot stand in a lambda that
  // returns a value.
  const auto convert = [varnu](Bytes text, std::int32_t mode) {
    text.push_back(0);
    EXPECT_EQ(CallFunction(varnu, {AddressOf(text.data()), static_cast<std::uint32_t>(mode)}).value, 1u);
    text.pop_back();
    return text;
  };
  // After the digits 35 30 comes 0x80, then A3 AC. If 0x80 were read as a lead byte it would
  // swallow A3, and the pairs after it, such as CB B0, would be split in the wrong places; CB B0
  // turning into B6 90 shows that the pairing holds.
  const Bytes simplified = {0xBC, 0xDB, 0xB8, 0xF1, 0xCE, 0xAA, 0x35, 0x30, 0x80, 0xA3, 0xAC, 0xBA, 0xAC, 0xCB, 0xB0};
  const Bytes traditional = {0x83, 0x72, 0xB8, 0xF1, 0x9E, 0xE9, 0x35, 0x30, 0x80, 0xA3, 0xAC, 0xBA, 0xAC, 0xB6, 0x90};
  EXPECT_EQ(convert(simplified, 4), traditional);
  EXPECT_EQ(convert(traditional, 3), simplified);
  EXPECT_EQ(convert({0x81, 0x40, 0x93, 0xFA}, 7), (Bytes{0xA1, 0xA1, 0xC8, 0xD5}));
  // Two different GBK pairs map to the same 81 40, so going through mode 6 and back through mode 7
  // gives A1 A1 for both, and A3 A0 does not return.
  EXPECT_EQ(convert({0xA1, 0xA1, 0xA3, 0xA0}, 6), (Bytes{0x81, 0x40, 0x81, 0x40}));
}

TEST_F(Behaviour, AReloadedLibraryStartsWithoutACallback) {
  ASSERT_EQ(HandOver(1, &FirstHostCallback), 0);
  CloseLibrary(&library_);
  std::string error;
  ASSERT_TRUE(OpenLibrary(LibraryPath(), &library_, &error)) << error;
  // Addresses from the closed library need not hold after loading it again, so the descriptor and
  // the command function are read anew before anything is converted.
  view_ = ReadDescriptor(CallGetNewInf(library_).value);
  ASSERT_EQ(view_.commands.size(), 1u);
  command_ = view_.commands[0].function;
  EXPECT_EQ(Convert(kAbc, 1).result, 0u);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Behaviour, OnlyVarnuAndGetNewInfAreExported) {
  EXPECT_NE(FindExport(library_, "Varnu"), 0u);
  EXPECT_NE(FindExport(library_, "GetNewInf"), 0u);
  // Internal functions must stay hidden, and so must the decorated stdcall forms, where @8 counts
  // the bytes of two 4-byte arguments. A host that looks up the plain name finds it only if it is
  // exported undecorated.
  for (const char* name : {"ReceiveHostCallback", "RunConvertChar", "CallHost",
                           "CopyIntoHostMemory", "DllMain", "Varnu@8", "_Varnu@8"})
    EXPECT_EQ(FindExport(library_, name), 0u) << name;
  const ImageTables tables = ReadImageTables(library_);
#if defined(_WIN32)
  ASSERT_TRUE(tables.available);
  // Compares the complete list in order, so an extra export fails here even if its name is not
  // among those tried above.
  EXPECT_EQ(tables.exports, (std::vector<std::string>{"GetNewInf", "Varnu"}));
  // The compiler's runtime is linked in: only system DLLs are needed.
  for (const std::string& name : tables.imports)
    EXPECT_TRUE(name == "KERNEL32.dll" || name == "msvcrt.dll") << name;
#else
  // Other platforms offer no image tables to this test, so there the name lookups above are the
  // whole check.
  EXPECT_FALSE(tables.available);
#endif
}

}  // namespace
}  // namespace varnu_host_test

// varnu-host: a stand-in for the host that loads the library, reads its
// descriptor and runs its command.
//   varnu-host describe LIB          prints the whole descriptor
//   varnu-host run [--no-memory] LIB MODE
//                                    converts standard input through ConvertChar
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "conversation.h"
#include "descriptor_view.h"
#include "host_side.h"
#include "library.h"
#include "memory.h"

using namespace varnu_host;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: varnu-host describe LIB\n"
               "       varnu-host run [--no-memory] LIB MODE\n"
               "MODE is a number or the name of one of the library's constants.\n");
  return 2;
}

// Loads the library, insists on GetNewInf and reads the descriptor it returns. A descriptor with
// problems still counts as opened: Describe prints them and returns 1, while Run checks just the
// parts it uses.
bool Open(const std::string& path, Library* library, DescriptorView* view) {
  std::string error;
  if (!OpenLibrary(path, library, &error)) {
    std::fprintf(stderr, "varnu-host: %s\n", error.c_str());
    return false;
  }
  if (FindExport(*library, "GetNewInf") == 0) {
    std::fprintf(stderr, "varnu-host: %s exports no GetNewInf\n", path.c_str());
    return false;
  }
  *view = ReadDescriptor(CallGetNewInf(*library).value);
  return true;
}

int Describe(const std::string& path) {
  Library library;
  DescriptorView view;
  if (!Open(path, &library, &view)) return 1;
  std::printf("Library %s, image at 0x%08" PRIX32 "\n", path.c_str(), library.base);
  const ImageTables tables = ReadImageTables(library);
  if (tables.available) {
    std::printf("Exports:");
    for (const std::string& name : tables.exports) std::printf(" %s", name.c_str());
    std::printf("\nImports:");
    for (const std::string& name : tables.imports) std::printf(" %s", name.c_str());
    std::printf("\n");
  }
  std::printf("GetNewInf returned 0x%08" PRIX32 "\n\n", view.address);
  // Has to come before CloseLibrary, because the listing reads the constants' doubles from the
  // library's memory.
  PrintDescriptor(view, stdout);
  CloseLibrary(&library);
  return view.problems.empty() ? 0 : 1;
}

// A mode given as a number, or as the name of a constant of the library.
bool ParseMode(const std::string& text, const DescriptorView& view, std::int32_t* mode) {
  char* end = nullptr;
  // The text is a number only if strtol consumed it to the end: "-1" is one, "3x" is looked up as
  // a name. An empty text would pass the end test as well, so it is excluded separately.
  const long number = std::strtol(text.c_str(), &end, 10);
  if (!text.empty() && *end == 0) {
    *mode = static_cast<std::int32_t>(number);
    return true;
  }
  // Constants hold doubles; the cast drops any fraction, so 2.0 gives mode 2.
  for (const ConstantView& constant : view.constants)
    if (constant.record.Text(0) == text) {
      *mode = static_cast<std::int32_t>(constant.value);
      return true;
    }
  return false;
}

std::string ReadAll(std::FILE* in) {
  std::string data;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) data.append(buffer, n);
  return data;
}

int Run(const std::string& path, const std::string& mode_text, bool no_memory) {
  Library library;
  DescriptorView view;
  if (!Open(path, &library, &view)) return 1;
  std::int32_t mode = 0;
  if (!ParseMode(mode_text, view, &mode)) {
    std::fprintf(stderr, "varnu-host: no mode named %s\n", mode_text.c_str());
    return 2;
  }
  std::uint32_t function = 0;
  // A function of 0 afterwards means either that no command has this name or that its table entry
  // is null; both end the run below.
  for (const CommandView& command : view.commands)
    if (command.record.Text(0) == "ConvertChar") function = command.function;
  if (function == 0 || view.notification_entry == 0) {
    std::fprintf(stderr, "varnu-host: %s offers no ConvertChar\n", path.c_str());
    return 1;
  }
  // Set before the callback is handed over, so that a request made during Notify is refused too.
  Host().give_no_memory = no_memory;
  Notify(view.notification_entry, kMessageHandOverCallback, AddressOf(&FirstHostCallback), 0);

#if defined(_WIN32)
  // Text mode would change line ends and take a 0x1A byte in the input as its end.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // A text ends at its first 0x00 byte: each piece between them is a text
  // of its own, and the 0x00 bytes are written back where they stood.
  const std::string input = ReadAll(stdin);
  int status = 0;
  std::size_t start = 0;
  // The bound includes input.size() so that an empty input and the empty piece after a final 0x00
  // are converted too. For "a" and 0x00 the size is 2: the first turn converts "a", writes the
  // 0x00 and sets start to 2, and the second converts an empty piece and leaves the loop.
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    const std::string piece = input.substr(start, end - start);
    const ConvertCharRun run =
        RunCommand(function, reinterpret_cast<const unsigned char*>(piece.c_str()), mode);
    // A rejected mode or a missing result sets the exit status but does not stop the loop, so the
    // remaining pieces are still converted.
    if (run.returned != 1) {
      std::fprintf(stderr, "varnu-host: ConvertChar rejected mode %" PRId32 "\n", mode);
      status = 1;
    }
    if (run.result != 0) {
      // The explicit limit replaces ReadText's default of 4096 bytes, which would cut longer
      // pieces short. A piece of 5000 bytes lets up to 5001 be read.
      const std::string converted = ReadText(run.result, nullptr, piece.size() + 1);
      std::fwrite(converted.data(), 1, converted.size(), stdout);
    } else if (!piece.empty()) {
      std::fprintf(stderr, "varnu-host: ConvertChar gave no result (no host memory)\n");
      status = 1;
    }
    // Frees the blocks handed out for this piece, so it must follow the copy into converted; it
    // keeps give_no_memory for the next piece.
    ResetHost();
    if (end == input.size()) break;
    std::fputc(0, stdout);
    start = end + 1;
  }
  CloseLibrary(&library);
  return status;
}

}  // namespace

// Returns 0 on success, 1 when the library or a conversion fails, and 2 for a wrong command line
// or an unknown mode.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "describe") return Describe(args[1]);
  if (!args.empty() && args[0] == "run") {
    bool no_memory = false;
    std::size_t i = 1;
    if (i < args.size() && args[i] == "--no-memory") {
      no_memory = true;
      ++i;
    }
    // The option counts only directly after "run", and exactly two arguments must remain. i never
    // exceeds args.size(), so the unsigned difference cannot wrap: "run" alone gives 0 and falls
    // through to Usage.
    if (args.size() - i == 2) return Run(args[i], args[i + 1], no_memory);
  }
  return Usage();
}

#pragma once
// Loading a library and finding its exports, as a host does it: LoadLibrary
// on Windows, dlopen elsewhere.
#include <cstdint>
#include <string>
#include <vector>

namespace varnu_host {

struct Library {
  void* handle = nullptr;
  std::uint32_t base = 0;  // the address at which the image is mapped
  std::string path;
};

// Opens the library file at `path`; a bare file name is taken from the
// current directory. Returns false and fills `error` on failure.
bool OpenLibrary(const std::string& path, Library* library, std::string* error);
void CloseLibrary(Library* library);

// The address of an export, or 0 when there is none of that name.
std::uint32_t FindExport(const Library& library, const char* name);

// Whether `address` lies inside the library's loaded image.
bool IsInsideLibrary(const Library& library, std::uint32_t address);

// The names that a PE image exports and the DLLs that it imports, read from
// its loaded headers; `available` is false for other images.
struct ImageTables {
  bool available = false;
  std::vector<std::string> exports;
  std::vector<std::string> imports;
};
ImageTables ReadImageTables(const Library& library);

}  // namespace varnu_host

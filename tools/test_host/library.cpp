/*
 * Loads a library, finds its exports and inspects its mapped image, with one set of functions for
 * Windows and one for systems with dlopen. OpenLibrary fills a Library with handle and base, and
 * the other functions work from those until CloseLibrary resets them. On Windows the image
 * questions are answered from the PE headers in memory, elsewhere by dladdr.
 */
#include "library.h"

#include "memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace varnu_host {
namespace {

std::string PathForLoader(const std::string& path) {
  // Both loaders search their own paths for a bare name; a host opens a file.
  if (path.find('/') != std::string::npos || path.find('\\') != std::string::npos) return path;
  return "./" + path;
}

}  // namespace

#if defined(_WIN32)

bool OpenLibrary(const std::string& path, Library* library, std::string* error) {
  HMODULE module = LoadLibraryA(PathForLoader(path).c_str());
  if (module == nullptr) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  library->handle = module;
  library->base = AddressOf(module);
  library->path = path;
  return true;
}

// Resetting the whole struct clears the handle, so a second call does nothing.
void CloseLibrary(Library* library) {
  if (library->handle) FreeLibrary(static_cast<HMODULE>(library->handle));
  *library = Library{};
}

std::uint32_t FindExport(const Library& library, const char* name) {
  return AddressOf(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.handle), name)));
}

namespace {

// The PE32 optional header of the image at `base`, or 0.
std::uint32_t OptionalHeader(std::uint32_t base) {
  // ReadWord takes four bytes but the signature has two, so the remainder keeps the low half.
  if (ReadWord(base) % 0x10000 != 0x5A4D) return 0;  // "MZ"
  const std::uint32_t pe = base + ReadWord(base + 0x3C);
  if (ReadWord(pe) != 0x00004550) return 0;  // "PE\0\0"
  // The optional header follows the 4-byte signature and the 20-byte file header.
  const std::uint32_t optional = pe + 24;
  if (ReadWord(optional) % 0x10000 != 0x10B) return 0;  // PE32
  return optional;
}

}  // namespace

bool IsInsideLibrary(const Library& library, std::uint32_t address) {
  const std::uint32_t optional = OptionalHeader(library.base);
  if (optional == 0) return false;
  const std::uint32_t size = ReadWord(optional + 56);  // SizeOfImage
  // Subtracting after the lower-bound test cannot wrap, whereas base + size could for an image
  // near the top of the address space.
  return address >= library.base && address - library.base < size;
}

ImageTables ReadImageTables(const Library& library) {
  ImageTables tables;
  const std::uint32_t base = library.base;
  const std::uint32_t optional = OptionalHeader(base);
  if (optional == 0) return tables;
  tables.available = true;
  // The data directories of a PE32 header start at 96 with 8 bytes each: exports at 96, imports at
  // 104. They and the tables behind them hold offsets from the image base, hence the base added at
  // each step.
  const std::uint32_t export_directory = ReadWord(optional + 96);
  if (export_directory != 0) {
    const std::uint32_t count = ReadWord(base + export_directory + 24);
    const std::uint32_t names = base + ReadWord(base + export_directory + 32);
    for (std::uint32_t i = 0; i < count; ++i)
      tables.exports.push_back(ReadText(base + ReadWord(names + 4 * i)));
  }
  const std::uint32_t import_directory = ReadWord(optional + 104);
  if (import_directory != 0) {
    // Import entries are 20 bytes long with the DLL name's offset at 12; an entry whose name
    // offset is 0 ends the list.
    for (std::uint32_t entry = base + import_directory; ReadWord(entry + 12) != 0; entry += 20)
      tables.imports.push_back(ReadText(base + ReadWord(entry + 12)));
  }
  return tables;
}

#else

bool OpenLibrary(const std::string& path, Library* library, std::string* error) {
  // RTLD_NOW resolves the library's undefined symbols at once, so a missing function fails here
  // with a message and not later in the middle of a call.
  void* handle = dlopen(PathForLoader(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = dlerror();
    return false;
  }
  // Any export tells where the image was mapped.
  Dl_info info{};
  void* symbol = dlsym(handle, "Varnu");
  if (symbol == nullptr || dladdr(symbol, &info) == 0) {
    *error = path + " exports no Varnu";
    dlclose(handle);
    return false;
  }
  library->handle = handle;
  library->base = AddressOf(info.dli_fbase);
  library->path = path;
  return true;
}

void CloseLibrary(Library* library) {
  if (library->handle) dlclose(library->handle);
  *library = Library{};
}

std::uint32_t FindExport(const Library& library, const char* name) {
  return AddressOf(dlsym(library.handle, name));
}

bool IsInsideLibrary(const Library& library, std::uint32_t address) {
  Dl_info info{};
  // dladdr succeeds for an address in any loaded object, so the comparison of bases is what ties
  // it to this library.
  return address != 0 && dladdr(const_cast<unsigned char*>(BytesAt(address)), &info) != 0 &&
         AddressOf(info.dli_fbase) == library.base;
}

ImageTables ReadImageTables(const Library&) { return {}; }

#endif

}  // namespace varnu_host

#pragma once
// A few readable pages followed by one that cannot be read: a string placed
// so that its terminator is the last readable byte shows, by a fault, any
// read past the terminator.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>

namespace varnu_test {

class PageEnd {
 public:
  explicit PageEnd(std::size_t pages) : pages_(pages) {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    page_ = system.dwPageSize;
    void* base = VirtualAlloc(nullptr, (pages_ + 1) * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old_protection;
    if (base && VirtualProtect(static_cast<std::uint8_t*>(base) + pages_ * page_, page_, PAGE_NOACCESS,
                               &old_protection))
      base_ = static_cast<std::uint8_t*>(base);
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* base = mmap(nullptr, (pages_ + 1) * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base != MAP_FAILED && mprotect(static_cast<std::uint8_t*>(base) + pages_ * page_, page_, PROT_NONE) == 0)
      base_ = static_cast<std::uint8_t*>(base);
#endif
  }
  ~PageEnd() {
    if (!base_) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, (pages_ + 1) * page_);
#endif
  }
  PageEnd(const PageEnd&) = delete;
  PageEnd& operator=(const PageEnd&) = delete;

  bool ok() const { return base_ != nullptr; }
  std::size_t readable() const { return pages_ * page_; }
  std::uint8_t* end() const { return base_ + pages_ * page_; }  // the first byte that cannot be read

 private:
  std::size_t pages_;
  std::size_t page_ = 0;
  std::uint8_t* base_ = nullptr;
};

}  // namespace varnu_test

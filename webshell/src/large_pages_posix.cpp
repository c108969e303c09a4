/*
 * Asks madvise for huge pages over part of a buffer, and does nothing where MADV_HUGEPAGE is
 * undefined.
 */
#include "large_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace webshell::detail {

void advise_large_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  // Rounded inward: with 4096-byte pages, data 5000 and size 10000 give 8192 to 12288.
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace webshell::detail

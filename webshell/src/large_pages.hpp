// A hint that a large buffer about to be filled should be backed by large pages: faulting in
// megabytes of 4 KiB pages costs more than copying them.
#pragma once

#include <cstddef>

namespace webshell::detail {

// For the whole pages inside [data, data + size); a hint only, nothing fails.
void advise_large_pages(void* data, std::size_t size);

}  // namespace webshell::detail

/*
 * Looks files up by path in a table of entries and inflates them from one shared block of
 * compressed bytes.
 */
#include "shell/bundle.hpp"

#include <cstring>

#include <zlib.h>

namespace orvalin::shell {

// The table and the block are not copied, so both must outlive the bundle.
Bundle::Bundle(const BundleEntry* entries, std::size_t count, const unsigned char* blob)
    : entries_(entries), count_(count), blob_(blob) {}

const BundleEntry* Bundle::find(const std::string& path) const {
  for (std::size_t i = 0; i < count_; ++i)
    if (path == entries_[i].path) return &entries_[i];
  return nullptr;
}

bool Bundle::has(const std::string& path) const { return find(path) != nullptr; }

std::optional<std::string> Bundle::read(const std::string& path) const {
  const BundleEntry* e = find(path);
  if (!e) return std::nullopt;
  std::string out(e->size, '\0');
  // Goes in as the room in `out` and comes back as the bytes written, which must equal the
  // recorded size.
  uLongf len = static_cast<uLongf>(e->size);
  if (e->size == 0) return out;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, blob_ + e->offset,
                 static_cast<uLong>(e->compressed_size)) != Z_OK ||
      len != e->size)
    return std::nullopt;
  return out;
}

}  // namespace orvalin::shell

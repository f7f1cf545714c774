#include "monitor/filter/public_suffix.h"

#include <libpsl.h>

namespace filter {
namespace {

// Never freed: the filter's thread may still be matching names while the
// process's static objects are destroyed at exit. psl_latest() gives the
// built-in list when no file is newer; it is null only for a libpsl built
// with no list at all, and then libpsl counts every name as a public suffix,
// so no "www." is ever stripped.
const psl_ctx_t* public_suffix_list() {
  static const psl_ctx_t* const list = psl_latest(nullptr);
  return list;
}

}  // namespace

bool is_public_suffix(const char* domain) {
  return psl_is_public_suffix(public_suffix_list(), domain) != 0;
}

void load_public_suffixes() { public_suffix_list(); }

}  // namespace filter

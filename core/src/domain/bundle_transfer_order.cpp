// Compares bundle transfer records and price book entry keys.
#include "domain/bundle_transfer_order.h"

namespace quillmark::domain {

bool transfer_record_less(const BundleTransferRecord& a, const BundleTransferRecord& b) {
  if (a.key.index() != b.key.index()) {
    return a.key.index() < b.key.index();
  }
  if (a.depth != b.depth) {
    return a.depth < b.depth;
  }
  // Same alternative: the variant compares the keys themselves.
  return a.key < b.key;
}

bool pricebook_entry_key_less(const PricebookEntryKey& a, const PricebookEntryKey& b) {
  return a < b;
}

} // namespace quillmark::domain

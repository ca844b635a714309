// The orders in which a product-bundle transfer writes its records and lists price book
// entries: by kind, then by parent-chain depth, then by natural key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quillmark::domain {

// The natural key of one PricebookEntry record of a bundle model. Entries without a product
// name or a price book name have no key.
struct PricebookEntryKey {
  std::string product_name;
  std::string pricebook_name;
  std::optional<std::string> selling_model_name;
  // Present only when the record carries CurrencyIsoCode as a string.
  std::optional<std::string> currency_code;

  friend bool operator==(const PricebookEntryKey&, const PricebookEntryKey&) = default;
  // Texts by their bytes; an absent text before a present one.
  friend auto operator<=>(const PricebookEntryKey&, const PricebookEntryKey&) = default;
};

// The key texts of each kind of transfer record, in comparison order. Which record fields fill
// them is the bundle transfer's business.
struct ProductClassificationKey {
  std::string first;
  friend auto operator<=>(const ProductClassificationKey&,
                          const ProductClassificationKey&) = default;
};
struct Product2Key {
  std::string first;
  friend auto operator<=>(const Product2Key&, const Product2Key&) = default;
};
struct ProductComponentGroupKey {
  std::string first;
  std::string second;
  friend auto operator<=>(const ProductComponentGroupKey&,
                          const ProductComponentGroupKey&) = default;
};
struct ProductRelatedComponentKey {
  std::string first;
  std::string second;
  std::optional<std::string> third;
  friend auto operator<=>(const ProductRelatedComponentKey&,
                          const ProductRelatedComponentKey&) = default;
};
struct ProductSellingModelOptionKey {
  std::string first;
  std::string second;
  friend auto operator<=>(const ProductSellingModelOptionKey&,
                          const ProductSellingModelOptionKey&) = default;
};

// The alternative order is the transfer order of the bundle objects.
using BundleTransferKey =
    std::variant<ProductClassificationKey, Product2Key, ProductComponentGroupKey,
                 ProductRelatedComponentKey, ProductSellingModelOptionKey, PricebookEntryKey>;

// What the transfer order reads of one record prepared for the bundle transfer.
struct BundleTransferRecord {
  BundleTransferKey key;
  // The length of its parent chain among the records being transferred; 0 for the kinds
  // without a parent reference.
  std::uint64_t depth = 0;
};

// Kind, then depth ascending, then the kind's key texts. For a stable sort.
bool transfer_record_less(const BundleTransferRecord& a, const BundleTransferRecord& b);

// Product, price book, selling model, currency. For a stable sort.
bool pricebook_entry_key_less(const PricebookEntryKey& a, const PricebookEntryKey& b);

} // namespace quillmark::domain

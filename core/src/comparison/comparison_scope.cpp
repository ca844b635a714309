// The closure of the selected rows over what they require.
#include "comparison/comparison_scope.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::comparison {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;

constexpr std::string_view kLayoutElementSeparator = "::";

// Key → the name of the component whose requirement reached it first; no name for a key the
// user selected.
using Reached = std::map<ComponentKey, std::optional<std::string>>;

bool selection_holds(const domain::SelectionMap& selection, MetadataType type,
                     std::string_view name) {
  const auto names = selection.find(type);
  return names != selection.end() && names->second.contains(std::string(name));
}

// A layout element row ("Account-Layout::field:Name") is selected with its layout.
std::string_view scope_selection_name(const domain::ComparisonRow& row) {
  const std::string_view name = row.name();
  if (row.type() == MetadataType::Layout) {
    return name.substr(0, name.find(kLayoutElementSeparator));
  }
  return row_selection_name(metadata_types::type_descriptor(row.type()), name);
}

class ScopeClosure {
 public:
  ScopeClosure(const domain::SelectionMap& selection, domain::DependencyGraph& graph,
               const domain::ReferenceOrigins& origins)
      : selection_(selection), graph_(graph), origins_(origins) {}

  Reached close_over(const std::vector<domain::ComparisonRow>& rows) {
    seed(rows);
    do {
      follow_graph();
      reach_referenced_components();
    } while (add_new_objects_of_reached_fields(rows));
    return std::move(reached_);
  }

 private:
  void reach(const ComponentKey& key, std::optional<std::string> origin, bool queue) {
    if (reached_.emplace(key, std::move(origin)).second && queue) {
      queue_.push_back(key);
    }
  }

  void seed(const std::vector<domain::ComparisonRow>& rows) {
    for (const domain::ComparisonRow& row : rows) {
      if (selection_holds(selection_, row.type(), scope_selection_name(row))) {
        reach(row.key(), std::nullopt, true);
      }
    }
  }

  // Keys without a row are followed too: a requirement chain may pass through components that
  // are not compared.
  void follow_graph() {
    while (!queue_.empty()) {
      const ComponentKey taken = std::move(queue_.front());
      queue_.pop_front();
      const auto entry = graph_.find(taken);
      if (entry == graph_.end()) {
        continue;
      }
      for (const ComponentKey& required : entry->second) {
        reach(required, taken.name, true);
      }
    }
  }

  // One level only: a component referenced by one reached here is not reached through it in
  // the same pass, and nothing reached here is followed further, so the outcome does not
  // depend on the order of the keys.
  void reach_referenced_components() {
    std::vector<std::pair<ComponentKey, std::string>> found;
    for (const auto& [referenced, origin] : origins_) {
      if (reached_.contains(origin) && !reached_.contains(referenced)) {
        found.emplace_back(referenced, origin.name);
      }
    }
    for (auto& [referenced, origin] : found) {
      reach(referenced, std::move(origin), false);
    }
  }

  // A new object is pulled in by its reached fields, which then require it. Answers whether
  // an object was added.
  bool add_new_objects_of_reached_fields(const std::vector<domain::ComparisonRow>& rows) {
    std::map<std::string, std::set<ComponentKey>, std::less<>> fields_by_object;
    for (const domain::ComparisonRow& row : rows) {
      if (row.type() != MetadataType::CustomField || !reached_.contains(row.key())) {
        continue;
      }
      if (const auto parts = metadata_types::split_dotted_name(row.name())) {
        fields_by_object[std::string(parts->first)].insert(row.key());
      }
    }
    bool added = false;
    for (const domain::ComparisonRow& row : rows) {
      if (row.change != domain::ChangeKind::ADD || !metadata_types::is_object_type(row.type()) ||
          reached_.contains(row.key())) {
        continue;
      }
      const auto fields = fields_by_object.find(row.name());
      if (fields == fields_by_object.end()) {
        continue;
      }
      reach(row.key(), fields->second.begin()->name, true);
      for (const ComponentKey& field : fields->second) {
        graph_[field].insert(row.key());
      }
      added = true;
    }
    return added;
  }

  const domain::SelectionMap& selection_;
  domain::DependencyGraph& graph_;
  const domain::ReferenceOrigins& origins_;
  Reached reached_;
  std::deque<ComponentKey> queue_;
};

void prune_to_reached(const Reached& reached, domain::DependencyGraph& graph,
                      domain::UnresolvedDependencies& unresolved) {
  const auto unreached = [&reached](const ComponentKey& key) { return !reached.contains(key); };
  std::erase_if(graph, [&](const auto& entry) { return unreached(entry.first); });
  for (auto& [key, required] : graph) {
    std::erase_if(required, unreached);
  }
  std::erase_if(unresolved, [&](const auto& entry) { return unreached(entry.first); });
}

} // namespace

std::string_view row_selection_name(const metadata_types::TypeDescriptor& descriptor,
                                    std::string_view name) {
  // Only custom fields live under their object by a dotted name.
  if (std::holds_alternative<metadata_types::FieldUnderObject>(descriptor.path_template)) {
    if (const auto parts = metadata_types::split_dotted_name(name)) {
      return parts->first;
    }
  }
  return name;
}

void resolve_comparison_scope(std::vector<domain::ComparisonRow>& rows,
                              const domain::SelectionMap& selection, domain::DependencyGraph& graph,
                              domain::UnresolvedDependencies& unresolved,
                              const domain::ReferenceOrigins& origins) {
  const Reached reached = ScopeClosure(selection, graph, origins).close_over(rows);
  std::erase_if(
      rows, [&reached](const domain::ComparisonRow& row) { return !reached.contains(row.key()); });
  for (domain::ComparisonRow& row : rows) {
    if (const std::optional<std::string>& origin = reached.at(row.key())) {
      row.required_by = *origin;
    }
  }
  prune_to_reached(reached, graph, unresolved);
}

std::vector<ComponentKey> unselected_dependency_keys(const domain::DependencyGraph& dependencies,
                                                     const domain::SelectionMap& selection) {
  std::set<ComponentKey> missing;
  const auto add_unless_selected = [&](MetadataType type, std::string_view name) {
    if (!selection_holds(selection, type, name)) {
      missing.insert(ComponentKey{type, std::string(name)});
    }
  };
  for (const auto& [component, required] : dependencies) {
    for (const ComponentKey& dependency : required) {
      if (dependency.type != MetadataType::CustomField) {
        add_unless_selected(dependency.type, dependency.name);
        continue;
      }
      // Custom fields are selected per object; a field name without an object names nothing.
      const auto parts = metadata_types::split_dotted_name(dependency.name);
      if (!parts) {
        continue;
      }
      add_unless_selected(MetadataType::CustomField, parts->first);
      if (const auto kind = metadata_types::object_kind_from_api_name(parts->first)) {
        add_unless_selected(*kind, parts->first);
      }
    }
  }
  return {missing.begin(), missing.end()};
}

} // namespace quillmark::comparison

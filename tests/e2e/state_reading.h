// Reading the JSON of workflow answers and states in end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace quillmark::e2e {

using Strings = std::vector<std::string>;

// The operation id of an answer to a request that begins an operation (null when refused).
inline json::Json operation_id(const json::Json& answer) {
  return answer["result"]["operationId"];
}

// The member names of an object, in their order on the wire.
inline Strings member_names(const json::Json& object) {
  Strings names;
  for (const auto& [name, value] : object.items()) {
    names.push_back(name);
  }
  return names;
}

// The values of one text member of every element of an array, in order.
inline Strings member_texts(const json::Json& array, const char* member) {
  Strings texts;
  for (const json::Json& element : array) {
    texts.push_back(element[member].get<std::string>());
  }
  return texts;
}

inline Strings aliases(const json::Json& orgs) {
  return member_texts(orgs, "alias");
}

inline Strings api_names(const json::Json& components) {
  return member_texts(components, "apiName");
}

} // namespace quillmark::e2e

// One visitor out of several lambdas, for the variants of the transfer's records and decisions.
#pragma once

namespace quillmark::bundle_transfer {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace quillmark::bundle_transfer

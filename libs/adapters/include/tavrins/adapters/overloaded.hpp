// Lambdas combined into one visitor for std::visit over the contract's variants.
#pragma once

namespace tavrins::adapters {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tavrins::adapters

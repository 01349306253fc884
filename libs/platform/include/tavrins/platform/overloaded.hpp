// Lambdas combined into one visitor for std::visit.
#pragma once

namespace tavrins::platform {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tavrins::platform

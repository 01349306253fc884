// A GObject reference that its owner releases when it goes.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tavrins::shell {

template <class T>
struct GObjectDeleter {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectDeleter<T>>;

}  // namespace tavrins::shell

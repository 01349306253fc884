#include "tavrins/versioning/write_lock.hpp"

#include <map>
#include <string>
#include <system_error>

namespace tavrins::versioning {
namespace fs = std::filesystem;

StoreWriteLock lock_store_writes(const VersioningStore& store) {
    // The table only hands out one mutex per store; entries whose mutex
    // nobody holds any more are dropped on the next call.
    static std::mutex table_mutex;
    static std::map<std::string, std::weak_ptr<std::mutex>> table;

    std::error_code ec;
    fs::path key = fs::absolute(store.versioning_root, ec);
    if (ec) key = store.versioning_root;
    const std::string name = key.lexically_normal().string();

    std::shared_ptr<std::mutex> mutex;
    {
        const std::lock_guard guard(table_mutex);
        std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
        auto& slot = table[name];
        mutex = slot.lock();
        if (!mutex) {
            mutex = std::make_shared<std::mutex>();
            slot = mutex;
        }
    }
    return StoreWriteLock(std::move(mutex));
}

}  // namespace tavrins::versioning

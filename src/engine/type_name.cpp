/*
 * Hands out type numbers from an atomic counter, starting at zero.
 */
#include "engine/type_name.hpp"

#include <atomic>

namespace engine::detail {

std::size_t next_type_index() {
    static std::atomic<std::size_t> counter{0};
    return counter.fetch_add(1);
}

}  // namespace engine::detail

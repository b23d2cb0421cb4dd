#pragma once
// The inventory panel's preview marker, which the character previews look for.

namespace inventory {

// Marks the inventory panel's image node that shows the character preview.
struct InventoryPreview {};

}  // namespace inventory

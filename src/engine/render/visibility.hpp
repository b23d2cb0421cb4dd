#pragma once
// Whether an entity is drawn: its own choice, the result after its parents,
// and whether any camera saw it this frame.

#include <cstdint>

namespace engine {

enum class Visibility : std::uint8_t { Inherited, Hidden, Visible };

struct InheritedVisibility {
    bool visible = true;
};

// Set by the renderer each frame: the entity was inside some camera's view.
struct ViewVisibility {
    bool visible = false;
};

}  // namespace engine

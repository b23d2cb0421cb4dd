#pragma once
// Rotating model previews.

#include <string>

namespace engine {
class App;
}

namespace preview {

// The previews' own 3-D camera, drawing into an image; the graphics settings
// leave it alone.
struct PreviewCamera {};

struct PreviewPlugin {
    std::string name() const { return "PreviewPlugin"; }
    void build(engine::App& app);
};

// The 3-D character preview; `ready` once the preview is shown.
struct Preview {
    bool ready = false;
};

}  // namespace preview

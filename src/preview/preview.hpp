#pragma once
// Rotating model previews.

#include <string>

namespace engine {
class App;
}

namespace preview {

struct PreviewPlugin {
    std::string name() const { return "PreviewPlugin"; }
    void build(engine::App& app);
};

// The 3-D character preview; `ready` once the preview is shown.
struct Preview {
    bool ready = false;
};

}  // namespace preview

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

}  // namespace preview

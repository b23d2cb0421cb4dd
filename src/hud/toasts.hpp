#pragma once
// Toast messages.

#include <string>

namespace engine {
class App;
}

namespace toasts {

struct ToastPlugin {
    std::string name() const { return "ToastPlugin"; }
    void build(engine::App& app);
};

}  // namespace toasts

#pragma once
// The test drivers of the command-line test modes.

#include <string>

namespace engine {
class App;
}

namespace validation {

struct ValidationPlugin {
    std::string name() const { return "ValidationPlugin"; }
    void build(engine::App& app);
};

}  // namespace validation

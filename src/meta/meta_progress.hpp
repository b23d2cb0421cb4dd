#pragma once
// Meta progression between runs.

#include <string>

namespace engine {
class App;
}

namespace meta_progress {

struct MetaPlugin {
    std::string name() const { return "MetaPlugin"; }
    void build(engine::App& app);
};

}  // namespace meta_progress

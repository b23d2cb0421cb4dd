#include "world/forest_world.hpp"

namespace forest_world {

void build_forest_world(engine::Commands&, engine::Assets<engine::Mesh>&, engine::Assets<engine::StandardMaterial>&,
                        const std::map<std::string, engine::Handle<engine::Image>>&, const forest_map::ForestLayout&) {}

}  // namespace forest_world

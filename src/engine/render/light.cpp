/*
 * Validates cascade settings and spaces the shadow cascades' far bounds so that the last one lands
 * on the maximum distance.
 */
#include "engine/render/light.hpp"

#include <cmath>

#include "support/stop.hpp"

namespace engine {

CascadeShadowConfig CascadeShadowConfigBuilder::build() const {
    // A configuration the renderer cannot use is a caller's broken invariant.
    SUPPORT_ASSERT(num_cascades >= 1);
    SUPPORT_ASSERT(minimum_distance >= 0.0f);
    SUPPORT_ASSERT(num_cascades == 1 || minimum_distance < first_cascade_far_bound);
    SUPPORT_ASSERT(maximum_distance > minimum_distance);
    SUPPORT_ASSERT(overlap_proportion >= 0.0f && overlap_proportion < 1.0f);
    CascadeShadowConfig config;
    config.overlap_proportion = overlap_proportion;
    config.minimum_distance = minimum_distance;
    // A single cascade must return here, as the spacing below divides by num_cascades - 1.
    if (num_cascades == 1) {
        config.bounds.push_back(maximum_distance);
        return config;
    }
    // With the defaults the ratio is 150 / 5 = 30 and t runs 0, 1/3, 2/3, 1, giving bounds of
    // about 5, 15.5, 48.3 and 150.
    float ratio = maximum_distance / first_cascade_far_bound;
    for (std::uint32_t i = 0; i < num_cascades; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(num_cascades - 1);
        config.bounds.push_back(first_cascade_far_bound * std::pow(ratio, t));
    }
    return config;
}

}  // namespace engine

#pragma once
// --forms-test, --classes-test and --companions-test: still forest scenes of a class with
// chosen talents, photographed on a wide and a compact window, with a few checks of the class
// and a JSON report. Each stage lasts 90 rendered frames.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/json_writer.hpp"

namespace engine {
class App;
}

namespace class_scene {

inline constexpr std::uint32_t STAGE_FRAMES = 90;
inline constexpr std::uint32_t FORMS_STAGES = 8;
inline constexpr std::uint32_t CLASSES_STAGES = 4;
inline constexpr std::uint32_t COMPANIONS_STAGES = 8;
inline constexpr std::size_t TALENT_BYTES = 42;

enum class Test : std::uint8_t { Forms, Classes, Companions };

// The rank bytes of a class tree with only `talents` learned (rank 1); a class or talent the
// tree lacks stops the run as a failed check.
std::vector<std::uint8_t> talent_ranks(std::uint64_t class_id, const std::vector<std::string_view>& talents);

// The class and talents a stage of the forms or companions test learns.
struct StageBuild {
    std::uint64_t class_id = 0;
    std::vector<std::string_view> talents;
};
StageBuild forms_stage(std::uint32_t stage);
StageBuild companions_stage(std::uint32_t stage);

support::json::Node report(Test test);

void add_class_scene_tests(engine::App& app);

}  // namespace class_scene

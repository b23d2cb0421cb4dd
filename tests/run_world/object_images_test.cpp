#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/common.hpp>

#include "app/game_files_check.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "run_world/forest_runtime.hpp"
#include "world/geometry.hpp"

namespace {

// The run world's models built from the game's own images: each texture key stands for its
// image file under the base folder.
struct ShippedTextures {
    texture_lookup::Textures textures;
    std::map<std::uint64_t, std::string> paths;  // image handle id -> file

    ShippedTextures() {
        const auto files = launch::verify_game_files_in(GAME_BASE_DIR, packed_assets::PackageState{});
        if (!files) {
            ADD_FAILURE() << files.error();
            return;
        }
        std::uint64_t id = 1;
        for (const auto& [key, record] : files->textures) {
            textures.set(key, engine::Handle<engine::Image>{{id}});
            paths[id++] = std::string(GAME_BASE_DIR) + "/assets/" + record.path;
        }
    }

    engine::Image image(const engine::Handle<engine::Image>& handle) const {
        const auto found = paths.find(handle.id.value);
        if (found == paths.end()) return {};
        std::ifstream in(found->second, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto image = engine::decode_png(bytes);
        if (!image) ADD_FAILURE() << found->second << ": " << image.error();
        return image ? std::move(*image) : engine::Image{};
    }
};

// The share of one quad of a mesh that covers texels of `image` its material draws: alpha at or
// above the mask's cutoff, or any painted texel for an opaque material.
float shown_share(const engine::Mesh& mesh, std::size_t quad, const engine::Image& image,
                  const engine::StandardMaterial& material) {
    const auto& uvs = *mesh.uvs();
    const float cutoff = material.alpha_mode.kind == engine::AlphaModeKind::Mask ? material.alpha_mode.cutoff : 0.0f;
    constexpr int STEPS = 64;
    int shown = 0;
    for (int i = 0; i < STEPS; ++i) {
        for (int j = 0; j < STEPS; ++j) {
            const float s = (static_cast<float>(i) + 0.5f) / STEPS, t = (static_cast<float>(j) + 0.5f) / STEPS;
            const glm::vec2 uv = glm::mix(glm::mix(uvs[quad * 4], uvs[quad * 4 + 1], s),
                                          glm::mix(uvs[quad * 4 + 3], uvs[quad * 4 + 2], s), t);
            const auto texel = [](float c, std::uint32_t side) {
                return static_cast<std::uint32_t>(
                    std::clamp(std::floor(c * static_cast<float>(side)), 0.0f, static_cast<float>(side - 1)));
            };
            const std::uint32_t x = texel(uv.x, image.width), y = texel(uv.y, image.height);
            const std::uint8_t alpha = image.pixel(x, y)[3];
            if (alpha > 0 && static_cast<float>(alpha) >= cutoff * 255.0f) ++shown;
        }
    }
    return static_cast<float>(shown) / (STEPS * STEPS);
}

}  // namespace

// A model whose texture coordinates read a layout its image does not have draws nothing: the
// mesh kit's arrow reads the corner of a 32 x 32 entity sheet, which on the 16 x 16 item picture
// of "arrow_entity" is empty, and the mob arrows and bow shots vanished. The trident's picture
// was once painted at half its layout's width, and thrown tridents lost their side prongs.
TEST(forest_runtime_object_images, every_face_of_the_fixed_run_models_shows_its_image) {
    const ShippedTextures shipped;
    engine::Assets<engine::StandardMaterial> materials;
    engine::Assets<engine::Mesh> meshes;
    const forest_runtime::ObjectModels models =
        forest_runtime::build_object_models(materials, meshes, shipped.textures);
    struct Case {
        const char* model;
        engine::Handle<engine::Mesh> mesh;
        engine::Handle<engine::StandardMaterial> material;
        bool solid;  // every face painted edge to edge, not a cut-out
    };
    const Case cases[] = {
        {"mob arrow and bow shot", models.arrow_mesh, models.arrow_material, false},
        {"chest", models.chest_mesh, models.kind_materials.at(7), false},
        {"thrown trident", meshes.add(geometry::trident_mesh()), models.materials.at("trident"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const engine::Mesh* mesh = meshes.get(c.mesh);
        const engine::StandardMaterial* material = materials.get(c.material);
        ASSERT_TRUE(mesh && material && material->base_color_texture);
        const engine::Image image = shipped.image(*material->base_color_texture);
        ASSERT_GT(image.width * image.height, 1u);
        const std::size_t quads = mesh->vertex_count() / 4;
        ASSERT_GT(quads, 0u);
        for (std::size_t q = 0; q < quads; ++q) {
            const float share = shown_share(*mesh, q, image, *material);
            EXPECT_GT(share, 0.0f) << "face " << q << " shows nothing of its " << image.width << " x " << image.height
                                   << " image";
            if (c.solid) {
                EXPECT_EQ(share, 1.0f) << "face " << q << " has blank texels";
            }
        }
    }
}

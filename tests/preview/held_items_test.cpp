/*
 * Checks what the key of a held item leads to: a texture key, a view in the hand and a mesh.
 * item_model names the texture, hand_transform follows aliases to a view, and build_mesh takes its
 * geometry from the model table, a fixed builder or the pixels of a sprite. MeshCache joins the
 * three under one key and asks its lookup for an image only when the mesh needs one. A missing
 * image is a passing state, reported as NoImageYet and not stored, so a later call can still
 * succeed.
 */
#include <gtest/gtest.h>

#include "preview/held_items.hpp"

namespace {

using class_models::Display;

engine::Image sprite_with_alphas(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> alphas) {
    engine::Image image = engine::Image::filled(width, height, {200, 100, 50, 255});
    // Alphas go row by row into the fourth byte of each pixel. There may be at most width times
    // height of them; pixels without one keep 255.
    for (std::size_t i = 0; i < alphas.size(); ++i) image.data[4 * i + 3] = alphas[i];
    return image;
}

TEST(held_items, texture_key_is_the_atlas_an_alias_or_the_key) {
    // The rows cover the three sources in turn: an atlas from the model table, an alias, and the
    // key itself, which also holds for the empty key.
    const std::pair<const char*, const char*> cases[] = {
        {"class_tnt", "class_tnt_atlas"},
        {"class_iron_sword", "class_iron_sword"},
        {"class_vine", "class_vine_icon"},
        {"tnt", "tnt_held"},
        {"shield", "shield_base"},
        {"trident", "trident_entity"},
        {"class_potion", "class_potion_icon"},
        {"bow", "bow"},
        {"gear_leather_helmet", "gear_leather_helmet"},
        {"", ""},
    };
    for (const auto& [key, texture] : cases) EXPECT_EQ(held_items::item_model(key), texture) << key;
}

TEST(held_items, hand_views_follow_models_aliases_and_built_in_rows) {
    const Display blade{{0, -90, 55}, {0, 4, 0.5f}, {0.85f, 0.85f, 0.85f}};
    const Display bow{{-80, 260, -40}, {-1, -2, 2.5f}, {0.9f, 0.9f, 0.9f}};
    // The fallback for keys without a view of their own, the empty key included.
    const Display generic{{0, 0, 0}, {0, 3, 1}, {0.55f, 0.55f, 0.55f}};
    const Display tnt{{75, 45, 0}, {0, 2.5f, 0}, {0.375f, 0.375f, 0.375f}};
    // Similar keys can part ways: bow has a built-in row, while class_bow falls back to the
    // generic view. gear_sword is held like the iron sword, but gear_axe has no such alias. The
    // pickaxe row reads its expected view from the model table, which shows that the alias leads
    // there.
    const std::pair<const char*, Display> cases[] = {
        {"class_iron_sword", blade},
        {"class_tnt", tnt},
        {"tnt", tnt},
        {"class_bow", generic},  // no resolved model and no row of its own
        {"bow", bow},
        {"bow_pull_2", bow},
        {"gear_iron_sword", blade},
        {"gear_sword", blade},  // exactly ten characters
        {"gear_bow", bow},
        {"gear_axe", generic},
        {"gear_iron_pickaxe",
         class_models::find("class_iron_pickaxe")->resolved_model->display.at("thirdperson_righthand")},
        {"spear_held", {{5, 270, -40}, {0, 2, 2}, {1.7f, 1.7f, 0.85f}}},
        {"trident_throwing", {{0, 90, 180}, {8, -17, 9}, {1, 1, 1}}},
        {"", generic},
    };
    for (const auto& [key, view] : cases) EXPECT_EQ(held_items::hand_transform(key), view) << key;

    // An ability icon is held as the item its style is drawn from.
    for (const auto& [icon, style] : *ability_icons::STYLES) {
        // The alias must equal the source itself, so no built-in source may be an alias that leads
        // further.
        EXPECT_EQ(held_items::hand_alias(icon), style.source) << icon;
        EXPECT_EQ(held_items::hand_transform(icon), held_items::hand_transform(style.source)) << icon;
    }
    EXPECT_EQ(held_items::hand_transform("icon_smite"), generic);  // its source is class_splash_potion

    // Styles that name each other end the walk after a bounded number of steps.
    const ability_icons::Table ring{{"icon_a", {"a", "icon_b", {}}}, {"icon_b", {"b", "icon_a", {}}}};
    const std::string stopped = held_items::hand_alias("icon_a", ring);
    EXPECT_TRUE(stopped == "icon_a" || stopped == "icon_b") << stopped;
    // The walk goes on past the style: icon_a leads to gear_iron_sword, and that in turn to
    // class_iron_sword.
    const ability_icons::Table chain{{"icon_a", {"a", "gear_iron_sword", {}}}};
    EXPECT_EQ(held_items::hand_alias("icon_a", chain), "class_iron_sword");
}

TEST(held_items, meshes_come_from_models_fixed_builders_or_the_sprite) {
    // Fully transparent, so any voxel mesh made from it would be empty. Full vertex counts below
    // therefore prove that the fixed builders ignore the sprite.
    const engine::Image nothing = engine::Image::filled(4, 4, {0, 0, 0, 0});
    const auto tnt_model = held_items::build_mesh("class_tnt", nullptr);
    ASSERT_TRUE(tnt_model);
    EXPECT_EQ(*tnt_model->uvs(), *class_models::build_mesh("class_tnt")->uvs());

    // Not the same mesh as class_tnt: the plain key has its top on the middle third of its
    // texture, where the table model has it on the last.
    const auto cube = held_items::build_mesh("tnt", nullptr);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->vertex_count(), 24u);
    for (std::size_t i = 16; i < 20; ++i) {  // face 4, the top, on the middle third of the strip
        EXPECT_GE(cube->uvs()->at(i).x, 1.0f / 3.0f - 1e-6f);
        EXPECT_LE(cube->uvs()->at(i).x, 2.0f / 3.0f + 1e-6f);
    }

    for (const char* fixed : {"shield", "trident"}) {
        const auto mesh = held_items::build_mesh(fixed, &nothing);
        ASSERT_TRUE(mesh) << fixed;
        // Multiples of 24 vertices, the size of one box: two boxes for the shield and five for the
        // trident.
        EXPECT_EQ(mesh->vertex_count(), std::string_view(fixed) == "shield" ? 48u : 120u) << fixed;
    }

    // Voxels only for pixels of alpha 128 or more.
    const engine::Image sprite = sprite_with_alphas(2, 2, {255, 127, 128, 0});
    const auto extruded = held_items::build_mesh("class_iron_pickaxe", &sprite);
    ASSERT_TRUE(extruded);
    // 255 and 128 pass while 127 and 0 do not, so two pixels become cubes of 24 vertices each.
    EXPECT_EQ(extruded->vertex_count(), 2u * 24u);
}

TEST(held_items, a_missing_or_malformed_sprite_is_no_image_yet) {
    engine::Image short_data = engine::Image::filled(16, 16, {1, 2, 3, 255});
    // One byte short of the 1024 that 16 by 16 pixels need. Such an image must be treated like a
    // missing one, since building from it would read past its end.
    short_data.data.resize(16 * 16 * 4 - 1);
    EXPECT_EQ(held_items::build_mesh("class_iron_sword", nullptr).error(), held_items::NoImageYet{});
    EXPECT_EQ(held_items::build_mesh("class_iron_sword", &short_data).error(), held_items::NoImageYet{});
    // Keys that build from models never ask for one.
    EXPECT_TRUE(held_items::build_mesh("shield", nullptr));
    EXPECT_FALSE(held_items::needs_sprite("class_glowstone"));
    EXPECT_TRUE(held_items::needs_sprite("class_iron_sword"));
}

TEST(held_items, strip_lays_three_images_side_by_side) {
    engine::Image first = engine::Image::filled(16, 16, {10, 0, 0, 255});
    engine::Image second = engine::Image::filled(16, 16, {20, 0, 0, 255});
    const engine::Image third = engine::Image::filled(16, 16, {30, 0, 0, 255});
    // A marker pixel that shows where the second image lands: x = 16 + 4 = 20 in the strip, y
    // unchanged.
    second.set_pixel(4, 3, {1, 2, 3, 4});
    // The strip is expected to take over the sampler of the first image.
    first.sampler = engine::ImageSampler::with(engine::SamplerDescriptor::nearest());
    const auto strip = held_items::icon_mesh(first, second, third);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->width, 48u);
    EXPECT_EQ(strip->height, 16u);
    EXPECT_EQ(strip->sampler, first.sampler);
    EXPECT_EQ(strip->pixel(20, 3), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(strip->pixel(40, 15)[0], 30);
    // Images of another size are refused, as the strip needs three equal tiles.
    engine::Image small = engine::Image::filled(8, 8, {0, 0, 0, 255});
    EXPECT_FALSE(held_items::icon_mesh(first, small, third));
}

TEST(held_items, cache_builds_each_key_once_and_waits_for_its_image) {
    held_items::MeshCache cache;
    const engine::Image sword = engine::Image::filled(16, 16, {200, 200, 200, 255});
    const engine::Image* loaded = nullptr;
    std::vector<std::string> asked;
    // Captures by reference: it returns whatever loaded points to at the time of the call, which
    // lets the test make the image appear later, and it records each question.
    const held_items::ImageLookup lookup = [&](std::string_view texture_key) {
        asked.emplace_back(texture_key);
        return loaded;
    };
    EXPECT_EQ(cache.get("class_iron_sword", lookup).error(), held_items::NoImageYet{});
    // A failed attempt must leave nothing behind, or the key would stay without a mesh after its
    // image arrives.
    EXPECT_EQ(cache.size(), 0u);
    loaded = &sword;
    const auto first = cache.get("class_iron_sword", lookup);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)->texture_key, "class_iron_sword");
    EXPECT_EQ((*first)->hand, held_items::hand_transform("class_iron_sword"));
    // Each of the 256 opaque pixels gives a whole cube; neighbouring cubes are not merged.
    EXPECT_EQ((*first)->mesh.vertex_count(), 256u * 24u);
    const auto again = cache.get("class_iron_sword", lookup);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(cache.builds(), 1u);
    // Three calls but two questions: the first found no image, the second built the mesh, and the
    // third was answered from the cache without a lookup.
    EXPECT_EQ(asked, (std::vector<std::string>{"class_iron_sword", "class_iron_sword"}));

    // Model-built keys need no image at all.
    loaded = nullptr;
    const auto block = cache.get("class_anvil", lookup);
    ASSERT_TRUE(block);
    EXPECT_EQ((*block)->texture_key, "class_anvil_atlas");
    // Still two, so the lookup was not even called for a key built from a model.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(cache.builds(), 2u);
    EXPECT_EQ(cache.find("class_anvil"), *block);
}

}  // namespace

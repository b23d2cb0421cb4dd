/*
 * Runs the graphics plugin on an app without a window and checks how the settings turn into
 * components on sun and camera, materials, fog volumes and textures. A test spawns what it needs,
 * changes settings through GraphicsApp, calls app.update() and then reads the world, so changes
 * show only after an update. Two looks are compared throughout: the unlit one used while shaders
 * are off, and the lit one, with checks that switching back restores the earlier values. Chunk
 * shading, mip chains, style colours and frame statistics are also tested directly, as plain
 * functions without an app.
 */
#include <gtest/gtest.h>

#include "engine/prelude.hpp"
#include "world/graphics.hpp"
#include "world/render_modes.hpp"

using namespace engine;

namespace {

// The graphics plugin on a headless app with the stores it works on.
struct GraphicsApp {
    App app;
    GraphicsApp() {
        app.insert_resource(settings::Settings{});
        app.insert_resource(ClearColor{});
        app.insert_resource(Assets<StandardMaterial>{});
        app.insert_resource(Assets<Image>{});
        app.insert_resource(Assets<Mesh>{});
        app.add_plugins(graphics::GraphicsPlugin{});
    }
    World& world() { return app.world(); }
    settings::Settings& settings() { return world().resource_mut<settings::Settings>(); }
    Assets<StandardMaterial>& materials() { return world().resource_mut<Assets<StandardMaterial>>(); }
    Assets<Image>& images() { return world().resource_mut<Assets<Image>>(); }

    // Starts lit and with shadows on, so a test can tell that the unlit look has switched both
    // off.
    Entity spawn_sun() {
        DirectionalLight light;
        light.illuminance = 11000.0f;
        light.shadows_enabled = true;
        return world().spawn(graphics::Sun{}, light, Transform::identity());
    }
    // Carries reflections, Fxaa and a deferred prepass from the start, so the tests can see them
    // being removed and not merely missing.
    Entity spawn_camera() {
        return world().spawn(Camera3d{}, Camera{}, ScreenSpaceReflections{}, Fxaa{}, DeferredPrepass{},
                             Transform::identity());
    }
    std::size_t shaft_count() {
        std::size_t n = 0;
        // Counts by walking the query, with the tag as the filter; the entity itself is not
        // needed.
        for (Entity e : world().query<Entity, With<graphics::ShaftVolume>>()) {
            (void)e;
            ++n;
        }
        return n;
    }
    // Pass std::nullopt for a material without a texture. With unlit set, the material is unlit of
    // its own accord and not through the look.
    Handle<StandardMaterial> add_material(Color color, std::optional<Handle<Image>> texture, bool unlit = false) {
        StandardMaterial m;
        m.base_color = color;
        m.base_color_texture = texture;
        m.unlit = unlit;
        return materials().add(m);
    }
    // Dereferences the lookup, so the handle must still be in the store.
    const StandardMaterial& material(Handle<StandardMaterial> h) {
        return *world().resource<Assets<StandardMaterial>>().get(h);
    }
    // A cache of tiny distinct images under the block keys and these.
    void add_icons(std::initializer_list<const char*> keys) {
        // The images have equal pixels but separate handles, and it is by handle that a material's
        // texture is matched to its key.
        hud::IconCache cache;
        for (const char* key : graphics::BLOCK_TEXTURE_KEYS)
            cache.images.set(key, images().add(Image::filled(2, 2, {200, 200, 200, 255})));
        for (const char* key : keys) cache.images.set(key, images().add(Image::filled(2, 2, {200, 200, 200, 255})));
        world().insert_resource(std::move(cache));
    }
    Handle<Image> icon(const char* key) {
        return texture_lookup::require(world().resource<hud::IconCache>().images, key);
    }
};

// The colour space has to match too: equal numbers in another space are a different colour.
void expect_color(const Color& got, const Color& want) {
    EXPECT_EQ(got.space, want.space);
    EXPECT_FLOAT_EQ(got.red, want.red);
    EXPECT_FLOAT_EQ(got.green, want.green);
    EXPECT_FLOAT_EQ(got.blue, want.blue);
    EXPECT_FLOAT_EQ(got.alpha, want.alpha);
}

TEST(graphics_applier, default_settings_give_the_unlit_look_without_heavy_effects) {
    GraphicsApp g;
    Entity sun = g.spawn_sun();
    Entity camera = g.spawn_camera();
    Entity preview = g.world().spawn(Camera3d{}, Camera{}, preview::PreviewCamera{}, Fxaa{});
    g.app.update();

    expect_color(g.world().resource<ClearColor>().color, Color::srgb(0.55f, 0.73f, 1.0f));
    // The unlit look sets the light to zero rather than removing it, so the component stays in
    // place for the lit look.
    EXPECT_EQ(g.world().get<DirectionalLight>(sun)->illuminance, 0.0f);
    EXPECT_FALSE(g.world().get<DirectionalLight>(sun)->shadows_enabled);  // although soft shadows are on
    // Two cascades for the default range of 80. They are set even though shadows are off.
    EXPECT_EQ(g.world().get<CascadeShadowConfig>(sun)->bounds, (std::vector<float>{16.0f, 80.0f}));
    EXPECT_FALSE(g.world().has<VolumetricLight>(sun));
    EXPECT_EQ(g.shaft_count(), 0u);

    EXPECT_EQ(*g.world().get<Msaa>(camera), Msaa::Sample4);
    EXPECT_EQ(*g.world().get<Tonemapping>(camera), Tonemapping::None);
    // Equal to a default ColorGrading, so the unlit look changes no colours on the way to the
    // screen.
    EXPECT_EQ(*g.world().get<ColorGrading>(camera), ColorGrading{});
    for (bool present : {g.world().has<Hdr>(camera), g.world().has<Bloom>(camera), g.world().has<VolumetricFog>(camera),
                         g.world().has<DepthPrepass>(camera), g.world().has<ScreenSpaceReflections>(camera),
                         g.world().has<Fxaa>(camera), g.world().has<DeferredPrepass>(camera)})
        EXPECT_FALSE(present);
    EXPECT_TRUE(g.world().has<Fxaa>(preview));  // the preview's camera is never touched
    EXPECT_FALSE(g.world().has<Msaa>(preview));
    // The line reports the settings and not their effect: soft_shadows is true here although the
    // sun casts no shadows.
    EXPECT_EQ(graphics::applied_line(graphics::DisplayFlags::of(settings::Settings{})),
              "GRAPHICS_APPLIED soft_shadows=true range=80 light_shafts=false bloom=false");
}

TEST(graphics_applier, each_switch_shows_only_while_shaders_are_on) {
    // The first four fields are the settings to apply, the last three what should then be visible.
    struct Case {
        bool shaders, soft_shadows, light_shafts, bloom;
        bool shadows, shafts, bloom_on;
    };
    // In these rows shadows need shaders and either soft shadows or light shafts: the second row
    // has shafts alone and still casts shadows. The last row switches everything on except shaders
    // and shows nothing.
    const Case cases[] = {
        {true, true, false, false, true, false, false},   {true, false, true, false, true, true, false},
        {true, false, false, false, false, false, false}, {true, true, false, true, true, false, true},
        {false, true, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        // A new app per row, so nothing is carried over from the row before.
        GraphicsApp g;
        Entity sun = g.spawn_sun();
        Entity camera = g.spawn_camera();
        g.settings().shaders = c.shaders;
        g.settings().soft_shadows = c.soft_shadows;
        g.settings().light_shafts = c.light_shafts;
        g.settings().bloom = c.bloom;
        g.app.update();
        // Adds the row's settings to the message of any check that fails below.
        SCOPED_TRACE(testing::Message() << c.shaders << c.soft_shadows << c.light_shafts << c.bloom);
        EXPECT_EQ(g.world().get<DirectionalLight>(sun)->shadows_enabled, c.shadows);
        EXPECT_EQ(g.world().get<DirectionalLight>(sun)->illuminance, c.shaders ? 11000.0f : 0.0f);
        EXPECT_EQ(g.shaft_count(), c.shafts ? 2u : 0u);
        EXPECT_EQ(g.world().has<VolumetricLight>(sun), c.shafts);
        EXPECT_EQ(g.world().has<VolumetricFog>(camera), c.shafts);
        // The depth prepass comes and goes with the shafts, not with shaders as a whole.
        EXPECT_EQ(g.world().has<DepthPrepass>(camera), c.shafts);
        EXPECT_EQ(g.world().has<Bloom>(camera), c.bloom_on);
        // Hdr follows shaders and does not wait for bloom, as the rows without bloom show.
        EXPECT_EQ(g.world().has<Hdr>(camera), c.shaders);
        EXPECT_FALSE(g.world().has<ScreenSpaceReflections>(camera));
        EXPECT_EQ(*g.world().get<Tonemapping>(camera), c.shaders ? Tonemapping::AgX : Tonemapping::None);
        ColorGrading grading = *g.world().get<ColorGrading>(camera);
        // The lit look darkens slightly and takes out some saturation; the midtones below stay at
        // their defaults.
        EXPECT_FLOAT_EQ(grading.global.exposure, c.shaders ? -0.12f : 0.0f);
        EXPECT_FLOAT_EQ(grading.global.post_saturation, c.shaders ? 0.94f : 1.0f);
        EXPECT_EQ(grading.midtones, ColorGradingSection{});
    }
}

TEST(graphics_applier, shafts_are_respawned_not_added_and_their_fog_is_the_thin_forest_haze) {
    GraphicsApp g;
    g.spawn_sun();
    g.spawn_camera();
    g.settings().shaders = true;
    g.settings().light_shafts = true;
    g.app.update();
    g.settings().light_shafts = false;
    g.app.update();
    // Switching off removes the volumes, so switching on again starts from none.
    EXPECT_EQ(g.shaft_count(), 0u);
    g.settings().light_shafts = true;
    g.app.update();
    g.settings().bloom = true;  // any change applies again: still two
    g.app.update();
    ASSERT_EQ(g.shaft_count(), 2u);
    std::vector<glm::vec3> positions;
    // The haze values are the same for both volumes. The positions are collected and searched
    // afterwards, so the order of the query does not matter.
    for (auto [fog, placement] : g.world().query<const FogVolume&, const Transform&, With<graphics::ShaftVolume>>()) {
        EXPECT_FLOAT_EQ(fog.density_factor, 0.012f);
        EXPECT_FLOAT_EQ(fog.scattering, 0.14f);
        EXPECT_FLOAT_EQ(fog.absorption, 0.025f);
        EXPECT_FLOAT_EQ(fog.light_intensity, 0.25f);
        positions.push_back(placement.translation);
        EXPECT_EQ(placement.scale.y, 8.0f);
    }
    EXPECT_TRUE(std::find(positions.begin(), positions.end(), glm::vec3(-32, 4, -25)) != positions.end());
    EXPECT_TRUE(std::find(positions.begin(), positions.end(), glm::vec3(0, 4, 0)) != positions.end());
}

TEST(graphics_applier, cascades_follow_the_range_also_in_the_unlit_look) {
    GraphicsApp g;
    Entity sun = g.spawn_sun();
    g.spawn_camera();
    g.settings().extended_shadows = true;
    g.app.update();
    const auto& bounds = g.world().get<CascadeShadowConfig>(sun)->bounds;
    // A range of 128 gets three cascades where 80 gets two. The size is asserted first because the
    // elements are read next.
    ASSERT_EQ(bounds.size(), 3u);
    EXPECT_FLOAT_EQ(bounds[0], 16.0f);
    // The bounds grow by a constant factor: 128 / 16 = 8 over two steps, so the middle one is 16 *
    // sqrt(8) = 45.2548.
    EXPECT_NEAR(bounds[1], 45.254834f, 1e-4);
    EXPECT_FLOAT_EQ(bounds[2], 128.0f);
    EXPECT_EQ(graphics::applied_line(graphics::DisplayFlags::of(g.world().resource<settings::Settings>())),
              "GRAPHICS_APPLIED soft_shadows=true range=128 light_shafts=false bloom=false");
}

TEST(graphics_applier, waits_for_camera_and_sun_and_ignores_other_settings) {
    GraphicsApp g;
    g.settings().shaders = true;
    g.app.update();  // no camera, no sun yet
    // With nothing to apply to, even the background keeps its starting colour, so the settings are
    // applied as a whole or not at all.
    expect_color(g.world().resource<ClearColor>().color, ClearColor{}.color);
    g.spawn_sun();
    g.app.update();
    expect_color(g.world().resource<ClearColor>().color, ClearColor{}.color);
    Entity camera = g.spawn_camera();
    // No setting has changed since the first update, yet the look is applied now: the change stays
    // pending until both sun and camera exist.
    g.app.update();
    expect_color(g.world().resource<ClearColor>().color, Color::srgb(0.38f, 0.48f, 0.59f));

    // Msaa serves as a probe. Applying the settings would put it back, so its absence shows that
    // the two changes below set nothing off.
    g.world().remove<Msaa>(camera);
    g.settings().master_volume = 40;
    g.settings().reflections = true;
    g.app.update();
    EXPECT_FALSE(g.world().has<Msaa>(camera));  // nothing applied again
}

TEST(render_modes_style, style_colour_by_texture_key) {
    texture_lookup::Textures textures;
    Assets<Image> images;
    // The images are all empty and alike, so the key can be found only through the handle.
    for (const char* key : {"grass_top", "fern", "leaves", "birch_leaves", "planks", "forest_litter", "stone"})
        textures.set(key, images.add(Image{}));
    // A null key gives a material without a texture.
    auto with = [&](const char* key) {
        StandardMaterial m;
        m.base_color = Color::srgb(0.2f, 0.3f, 0.4f);
        if (key) m.base_color_texture = texture_lookup::require(textures, key);
        return render_modes::style_color(m, textures);
    };
    expect_color(with(nullptr), Color::srgb(0.2f, 0.3f, 0.4f));
    // Grass and fern share one tint, while the two kinds of leaves have their own.
    expect_color(with("grass_top"), Color::srgb_u8(121, 192, 90));
    expect_color(with("fern"), Color::srgb_u8(121, 192, 90));
    expect_color(with("leaves"), Color::srgb_u8(119, 171, 47));
    expect_color(with("birch_leaves"), Color::srgb_u8(128, 167, 85));
    // White shows the texture in its own colours, whatever base colour the material had.
    expect_color(with("planks"), Color::white());
    expect_color(with("forest_litter"), Color::white());
    // A texture without a style entry keeps the material's base colour, as does a material without
    // a texture.
    expect_color(with("stone"), Color::srgb(0.2f, 0.3f, 0.4f));
}

TEST(graphics_restyle, materials_switch_looks_and_back) {
    GraphicsApp g;
    g.add_icons({"grass_top", "planks", "stone"});
    auto grass = g.add_material(Color::srgb(0.5f, 0.5f, 0.5f), g.icon("grass_top"));
    auto planks = g.add_material(Color::srgb(0.7f, 0.6f, 0.5f), g.icon("planks"));
    auto stone = g.add_material(Color::srgb(0.4f, 0.4f, 0.4f), g.icon("stone"));
    // Shaders are off by default, so the first update already puts the materials into the unlit
    // look.
    g.app.update();
    EXPECT_TRUE(g.material(grass).unlit);
    expect_color(g.material(grass).base_color, Color::srgb_u8(121, 192, 90));
    expect_color(g.material(planks).base_color, Color::white());
    // Stone has no style colour, so the look changes its unlit flag and leaves its colour as it
    // was.
    EXPECT_TRUE(g.material(stone).unlit);
    expect_color(g.material(stone).base_color, Color::srgb(0.4f, 0.4f, 0.4f));

    g.settings().shaders = true;
    g.app.update();
    EXPECT_FALSE(g.material(grass).unlit);
    // The colour set before the first update returns, so it has to be remembered before the tint
    // is written over it.
    expect_color(g.material(grass).base_color, Color::srgb(0.5f, 0.5f, 0.5f));
    expect_color(g.material(planks).base_color, Color::srgb(0.7f, 0.6f, 0.5f));
    // It settles: the writes come back as modified events that change nothing.
    auto& store = g.materials();
    std::uint64_t version = store.version(grass.id);
    g.app.update();
    g.app.update();
    // An unchanged version means that no further write took place. If equal values were written
    // again, each write would raise the next modified event without end.
    EXPECT_EQ(g.world().resource<Assets<StandardMaterial>>().version(grass.id), version);
}

TEST(graphics_restyle, own_unlit_materials_stay_and_cast_no_shadow) {
    GraphicsApp g;
    g.add_icons({"sun"});
    auto disc = g.add_material(Color::white(), g.icon("sun"), true);
    auto lit = g.add_material(Color::srgb(0.3f, 0.3f, 0.3f), std::nullopt);
    auto mesh = g.world().resource_mut<Assets<Mesh>>().add(Mesh::cuboid({1, 1, 1}));
    // This update runs in the unlit look, where both materials end up unlit. Whether a material
    // was so by itself has to be recorded before that.
    g.app.update();
    g.settings().shaders = true;
    g.app.update();
    // The lit look must not light this material, because unlit is its own setting.
    EXPECT_TRUE(g.material(disc).unlit);
    EXPECT_TRUE(g.world().resource<render_modes::MaterialStyles>().entries.at(disc.id).own_unlit);
    g.settings().shaders = false;
    g.app.update();
    // Spawned while the unlit look is on, so both materials read as unlit and only the recorded
    // own_unlit tells them apart.
    Entity with_disc = g.world().spawn(Mesh3d{mesh}, MeshMaterial3d{disc});
    Entity with_lit = g.world().spawn(Mesh3d{mesh}, MeshMaterial3d{lit});  // unlit only by the look
    g.app.update();
    EXPECT_TRUE(g.world().has<NotShadowCaster>(with_disc));
    EXPECT_FALSE(g.world().has<NotShadowCaster>(with_lit));
}

TEST(graphics_restyle, recoloured_untinted_material_keeps_its_colour_and_removed_ones_start_fresh) {
    GraphicsApp g;
    auto plain = g.add_material(Color::srgb(0.3f, 0.3f, 0.3f), std::nullopt);
    g.app.update();
    // Changed while the unlit look is on. An untinted material shows its own colour there, so the
    // new value counts as its own from now on.
    g.materials().get_mut(plain)->base_color = Color::srgb(0.9f, 0.1f, 0.1f);
    g.app.update();
    g.settings().shaders = true;
    g.app.update();
    EXPECT_FALSE(g.material(plain).unlit);
    // The lit look brings back the changed colour, not the one the material was created with.
    expect_color(g.material(plain).base_color, Color::srgb(0.9f, 0.1f, 0.1f));

    g.materials().remove(plain.id);
    g.app.update();
    // The entry goes with its material, so no remembered colour outlives it.
    EXPECT_FALSE(g.world().resource<render_modes::MaterialStyles>().entries.contains(plain.id));
}

TEST(graphics_chunks, face_shades_apply_in_the_unlit_look_and_come_off_exactly) {
    Assets<Mesh> meshes;
    Mesh mesh;
    // One normal per direction and a slanted one whose y is exactly 0.5, to test the edge of the
    // rule for top faces.
    std::vector<glm::vec3> normals{{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.70710677f}};
    std::vector<glm::vec4> colours(normals.size(), glm::vec4(0.9f, 0.7f, 0.3f, 0.6f));
    mesh.insert_attribute(VertexAttribute::Position, std::vector<glm::vec3>(normals.size()));
    mesh.insert_attribute(VertexAttribute::Normal, normals);
    mesh.insert_attribute(VertexAttribute::Color, colours);
    auto shaded = meshes.add(mesh);
    auto kept = meshes.add(mesh);
    // Carries what is needed to undo the shading from one call to the next, so the same object has
    // to be passed each time.
    graphics::ChunkShading state;
    // The flag says whether the chunk takes part: the first is shaded, the second has the same
    // mesh and must stay untouched.
    const graphics::ChunkRef chunks[] = {{shaded.id, true}, {kept.id, false}};

    // The first argument is whether shaders are on, so false applies the shades and true takes
    // them off.
    graphics::shade_chunks(false, state, meshes, chunks);
    const float want[] = {1.0f, 0.5f, 0.6f, 0.6f, 0.8f, 0.8f};  // ny exactly 0.5 is no top face
    const auto& got = *meshes.get(shaded)->colors();
    for (std::size_t i = 0; i < normals.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].r, 0.9f * want[i]);
        EXPECT_FLOAT_EQ(got[i].b, 0.3f * want[i]);
        // The shade scales colour but not alpha: for the third normal red becomes 0.9 * 0.6 = 0.54
        // while alpha stays 0.6.
        EXPECT_FLOAT_EQ(got[i].a, 0.6f);
    }
    EXPECT_EQ(*meshes.get(kept)->colors(), colours);
    graphics::shade_chunks(true, state, meshes, chunks);
    // Compared exactly. Dividing the shade back out could miss the old values through rounding.
    EXPECT_EQ(*meshes.get(shaded)->colors(), colours);
    // A second round shows that shading starts from the original colours again and does not build
    // up.
    graphics::shade_chunks(false, state, meshes, chunks);
    graphics::shade_chunks(true, state, meshes, chunks);
    EXPECT_EQ(*meshes.get(shaded)->colors(), colours);
}

// Lays the texels out one after another as RGBA bytes.
std::vector<std::uint8_t> block_of(std::initializer_list<std::array<std::uint8_t, 4>> texels) {
    std::vector<std::uint8_t> out;
    for (const auto& t : texels) out.insert(out.end(), t.begin(), t.end());
    return out;
}

TEST(graphics_mips, two_by_two_blocks_average_in_linear_light_weighted_by_alpha) {
    struct Case {
        std::vector<std::uint8_t> level0;
        std::array<std::uint8_t, 4> want;
    };
    // One opaque white texel among clear ones stays white, as clear texels carry no weight, and
    // alpha is 255 / 4 = 63.75, so 64. One red texel among black ones gives 136, where averaging
    // the bytes would give 64. With no alpha at all the result is zero, so the 9s do not show.
    const Case cases[] = {
        {block_of({{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}), {255, 255, 255, 64}},
        {block_of({{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}), {136, 0, 0, 255}},
        {block_of({{9, 9, 9, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> chain = graphics::mip_chain(c.level0, 2);
        // Level 0 takes 2 * 2 * 4 = 16 bytes and the single texel below it 4 more, so that texel
        // is at bytes 16 to 19.
        ASSERT_EQ(chain.size(), 20u);
        EXPECT_EQ((std::array<std::uint8_t, 4>{chain[16], chain[17], chain[18], chain[19]}), c.want);
    }
}

TEST(graphics_mips, block_textures_get_chains_once_and_odd_shapes_are_left_alone) {
    GraphicsApp g;
    hud::IconCache cache;
    for (const char* key : graphics::BLOCK_TEXTURE_KEYS)
        cache.images.set(key, g.images().add(Image::filled(16, 16, {90, 140, 60, 255})));
    // Set after the loop, so that these images stand under their keys: one too small for a further
    // level, one not square, and one square whose side is no power of two.
    cache.images.set("planks", g.images().add(Image::filled(1, 1, {200, 150, 90, 255})));
    cache.images.set("sand", g.images().add(Image::filled(16, 32, {220, 210, 160, 255})));
    cache.images.set("gravel", g.images().add(Image::filled(24, 24, {120, 120, 120, 255})));
    Image empty = Image::filled(8, 8, {0, 0, 0, 0});
    // The size stays 8 x 8 while the bytes are gone, like an image whose pixels have not arrived
    // yet.
    empty.data.clear();
    cache.images.set("moss", g.images().add(empty));
    // Stores a copy, because the test goes on looking up handles in its own cache.
    g.world().insert_resource(cache);
    g.app.update();

    const Assets<Image>& images = g.world().resource<Assets<Image>>();
    const Image& grass = *images.get(texture_lookup::require(cache.images, "grass_top"));
    // The levels are 16, 8, 4, 2 and 1 wide: 256 + 64 + 16 + 4 + 1 = 341 texels of 4 bytes are
    // 1364.
    EXPECT_EQ(grass.mip_level_count, 5u);
    EXPECT_EQ(grass.data.size(), 1364u);
    EXPECT_EQ(grass.sampler, ImageSampler::with(graphics::block_texture_sampler()));
    // Nearest keeps the texels sharp from close up, and linear between levels avoids a visible
    // step where one gives way to the next.
    EXPECT_EQ(grass.sampler.descriptor->mag_filter, FilterMode::Nearest);
    EXPECT_EQ(grass.sampler.descriptor->mipmap_filter, FilterMode::Linear);
    const Image& one = *images.get(texture_lookup::require(cache.images, "planks"));
    EXPECT_EQ(one.mip_level_count, 1u);
    // A 1 x 1 image has no smaller level, yet it counts as handled and gets the block sampler.
    EXPECT_FALSE(one.sampler.is_default());
    for (const char* odd : {"sand", "gravel"}) {
        EXPECT_EQ(images.get(texture_lookup::require(cache.images, odd))->mip_level_count, 1u);
        // Shapes that cannot be halved evenly down to 1 x 1 as a square keep their default sampler
        // too.
        EXPECT_TRUE(images.get(texture_lookup::require(cache.images, odd))->sampler.is_default());
    }
    // Built once: later frames leave the chains as they are.
    std::uint64_t version = images.version(texture_lookup::require(cache.images, "grass_top").id);
    g.app.update();
    EXPECT_EQ(g.world().resource<Assets<Image>>().version(texture_lookup::require(cache.images, "grass_top").id),
              version);
    // An image without pixels is tried again until it has them.
    g.images().get_mut(texture_lookup::require(cache.images, "moss"))->data =
        Image::filled(8, 8, {80, 120, 40, 255}).data;
    g.app.update();
    // 8, 4, 2 and 1 make four levels, so the earlier attempt without pixels did not mark the image
    // as done.
    EXPECT_EQ(g.world().resource<Assets<Image>>().get(texture_lookup::require(cache.images, "moss"))->mip_level_count,
              4u);
}

TEST(graphics_sun_disc, the_black_background_turns_clear_on_a_copy) {
    // A texel turns clear when red, green and blue are all below 8. The second texel has one
    // channel at 8 and stays, and the third loses its alpha of 200 too.
    std::vector<std::uint8_t> texels = block_of({{7, 7, 7, 255}, {8, 0, 0, 255}, {0, 7, 3, 200}});
    texels.push_back(5);  // a partial texel stays as it is
    graphics::clear_dark_background(texels);
    // Only alpha changes; the dark colour bytes remain.
    EXPECT_EQ(texels, (std::vector<std::uint8_t>{7, 7, 7, 0, 8, 0, 0, 255, 0, 7, 3, 0, 5}));

    GraphicsApp g;
    g.add_icons({"sun"});
    g.images().get_mut(g.icon("sun"))->set_pixel(0, 0, {2, 2, 2, 255});
    auto material = g.add_material(Color::white(), g.icon("sun"), true);
    // The tag holds the material's handle, through which the plugin finds the texture to replace.
    g.world().spawn(graphics::SunDisc{material});
    g.app.update();
    Handle<Image> copy = *g.material(material).base_color_texture;
    // The material now points to another image, so other users of the icon still get the one with
    // its background.
    ASSERT_NE(copy, g.icon("sun"));
    EXPECT_EQ(g.world().resource<Assets<Image>>().get(copy)->pixel(0, 0)[3], 0);
    EXPECT_EQ(g.world().resource<Assets<Image>>().get(g.icon("sun"))->pixel(0, 0)[3], 255);  // the original stays
}

}  // namespace

namespace {

TEST(graphics_options_test, p95_is_the_sample_at_count_times_95_div_100_once_sorted) {
    std::vector<double> twenty;
    // Filled from largest to smallest, so the function has to sort before it picks.
    for (int i = 20; i >= 1; --i) twenty.push_back(i);
    EXPECT_EQ(graphics::frame_ms_p95(twenty), 20.0);          // index 19: the largest of twenty
    EXPECT_EQ(graphics::frame_ms_p95({5.0, 1.0, 3.0}), 5.0);  // index 2 of three
    std::vector<double> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(i);
    // 100 * 95 / 100 = 95, and with samples 0 to 99 the value equals its index.
    EXPECT_EQ(graphics::frame_ms_p95(hundred), 95.0);
    EXPECT_EQ(graphics::GRAPHICS_TEST_PRESETS.size(), 15u);
    // Pins a preset by position as well as by name, so inserting one before it or reordering the
    // list fails here.
    EXPECT_STREQ(graphics::GRAPHICS_TEST_PRESETS[6].name, "shadows-off");
    EXPECT_FALSE(graphics::GRAPHICS_TEST_PRESETS[6].soft_shadows);
}

}  // namespace

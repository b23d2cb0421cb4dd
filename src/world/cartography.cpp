/*
 * Paints the glade as seen from above and prepares square pictures of it for the HUD.
 * rasterize_terrain boils the layout down to one textured, tinted column per ground cell and
 * paints 8 by 8 pixels for each; sample_map_view then cuts a window out of that raster. The
 * overlay and the round frame write into the view's own pixels, so one raster can serve many
 * views. Overlay positions rely on the centre and span that sampling stored in the view. The frame
 * belongs last, since it blanks the corners and covers whatever was drawn near the rim.
 */
#include "world/cartography.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <glm/glm.hpp>

#include "run/combat.hpp"
#include "support/saturate.hpp"

namespace cartography {

// The ground, block tops and leaves the raster is coloured from.
const texture_lookup::Declared map_textures(+[] {
    // rasterize_terrain walks the same list and gives up if one key has no usable image, so
    // declaring and painting stay in step.
    return texture_lookup::Keys(MAP_TEXTURES.begin(), MAP_TEXTURES.end());
});

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb OUTSIDE{21, 38, 22};
// Stands in for texels with alpha below 128; it is tinted and shaded like any other texel, so
// cut-out leaves still look green.
constexpr Rgb TRANSPARENT_TEXEL{72, 112, 45};
constexpr Rgb ROUTE_FILL{248, 204, 82};
constexpr Rgb ROUTE_OUTLINE{35, 28, 12};
constexpr Rgb CHEST_OUTLINE{31, 20, 10};
constexpr Rgb CHEST_LID{235, 178, 61};
constexpr Rgb CHEST_BODY{145, 91, 27};
constexpr Rgb CHEST_LATCH{255, 232, 134};
constexpr Rgb FLAG_POLE{240, 240, 235};
constexpr Rgb FLAG_AWAKE{80, 220, 240};
constexpr Rgb FLAG_WAITING{90, 110, 120};
constexpr Rgb ARROW_OUTLINE{12, 12, 12};
constexpr Rgb ARROW_FILL{232, 66, 48};

// Cells run from -HALF to HALF - 1 on both axes. At 8 pixels per cell the painting loop covers 16
// * HALF pixels a side, which must not exceed RASTER_SIDE, because the writes are not
// bounds-checked.
constexpr std::int32_t HALF = forest_map::GRID_HALF;

// Flooring before the cast matters left of and above the view: -0.5 becomes -1 and is clipped,
// where a bare cast would give 0 and draw it on the border.
std::int32_t floor_int(float value) { return support::saturating_cast<std::int32_t>(std::floor(value)); }

std::int32_t ceil_int(float value) { return support::saturating_cast<std::int32_t>(std::ceil(value)); }

// A texture the raster may sample: square, with all of its pixels.
const engine::Image* usable_texture(const texture_lookup::Textures& images, const engine::Assets<engine::Image>& store,
                                    std::string_view key) {
    const auto* found = texture_lookup::find(images, key);
    if (found == nullptr) return nullptr;
    const engine::Image* image = store.get(*found);
    if (image == nullptr || image->width == 0 || image->width != image->height) return nullptr;
    // The painting loop reads texels by computed index without a check, so a short buffer has to
    // be refused here.
    if (image->data.size() < image->level0_size()) return nullptr;
    return image;
}

// Starts from the bare ground at height 0 and lays blocks, leaves and the rim over it in that
// order. Each source replaces a column when it is at least as high, so on a tie the later one
// shows.
std::array<TerrainColumn, forest_map::GROUND_CELLS> terrain_columns(const forest_map::ForestLayout& layout) {
    std::array<TerrainColumn, forest_map::GROUND_CELLS> columns{};
    for (std::size_t cell = 0; cell < columns.size(); ++cell) {
        const forest_map::GroundStyle& style = forest_map::GROUND_STYLES[layout.ground[cell]];
        columns[cell] = {style.texture, 0, glm::vec3(style.tint[0], style.tint[1], style.tint[2]) / 255.0f};
    }
    for (const forest_map::LayoutBox& box : layout.blocks) {
        const glm::vec3 c = box.centre, s = box.size;
        // Rounded up to whole layers: the cabin roof, centred at 4.25 and 0.5 thick, ends at 4.5
        // and counts as 5.
        const std::int32_t top = ceil_int(c.y + s.y / 2);
        const std::string_view texture = forest_map::box_textures(box.kind).end;
        // Blocks are centred on integers while cells lie between them. A unit block at x = 30
        // spans 29.5 to 30.5, so floor gives 29 and ceil minus one gives 30: it colours two cells
        // per axis. The minus one keeps a box that ends exactly on a border out of the next cell.
        for (std::int32_t j = floor_int(c.z - s.z / 2); j <= ceil_int(c.z + s.z / 2) - 1; ++j) {
            for (std::int32_t i = floor_int(c.x - s.x / 2); i <= ceil_int(c.x + s.x / 2) - 1; ++i) {
                if (!forest_map::on_ground_grid(i, j)) continue;
                TerrainColumn& column = columns[forest_map::ground_index(i, j)];
                if (top >= column.top) column = {texture, top, glm::vec3(1.0f)};
            }
        }
    }
    for (const forest_map::BlockKey& leaf : layout.leaves) {
        if (!forest_map::on_ground_grid(leaf.x, leaf.z)) continue;
        TerrainColumn& column = columns[forest_map::ground_index(leaf.x, leaf.z)];
        // Leaves of one column differ in y, so the highest one wins whatever order the set is
        // walked in.
        if (leaf.y < column.top) continue;
        if (layout.birch_leaves.contains(leaf)) column = {"birch_leaves", leaf.y, {0.5f, 0.65f, 0.33f}};
        else column = {"leaves", leaf.y, {0.47f, 0.67f, 0.18f}};
    }
    for (std::int32_t j = -HALF; j < HALF; ++j) {
        for (std::int32_t i = -HALF; i < HALF; ++i) {
            const std::int32_t h = forest_map::rim_height(i, j);
            TerrainColumn& column = columns[forest_map::ground_index(i, j)];
            // The test for h > 0 keeps flat ground: without it, 0 >= 0 would turn every bare cell
            // to stone.
            if (h > 0 && h >= column.top) column = {"cliff_stone", h, glm::vec3(1.0f)};
        }
    }
    return columns;
}

std::uint8_t shaded_channel(std::uint8_t channel, float tint, float shade) {
    // Clamped before the cast because a float beyond 255 has no defined conversion to a byte: 250
    // at shade 1.12 is 280 and becomes 255. Fractions are cut off.
    const float value = std::min(255.0f, std::max(0.0f, static_cast<float>(channel) * tint * shade));
    return static_cast<std::uint8_t>(value);
}

// Clips to the view, which lets the drawing helpers pass coordinates that hang over the edge or
// lie far outside. It overwrites with full alpha and does not blend.
void put(MapView& view, std::int32_t column, std::int32_t row, Rgb colour) {
    if (column < 0 || row < 0 || column >= static_cast<std::int32_t>(VIEW_SIDE) ||
        row >= static_cast<std::int32_t>(VIEW_SIDE))
        return;
    const std::size_t at = (static_cast<std::size_t>(row) * VIEW_SIDE + static_cast<std::size_t>(column)) * 4;
    view.pixels[at] = colour[0];
    view.pixels[at + 1] = colour[1];
    view.pixels[at + 2] = colour[2];
    view.pixels[at + 3] = 255;
}

// Maps world x and z to a column and row, with the view's centre at pixel 256, 256. At span 144 a
// point 36 units along +x lands on 36 / 144 * 512 + 256 = 384. The result is not clipped, and span
// must not be zero.
glm::ivec2 view_pixel(const MapView& view, glm::vec3 world) {
    const float side = static_cast<float>(VIEW_SIDE);
    return {floor_int((world.x - view.centre.x) / view.span * side + side / 2),
            floor_int((world.z - view.centre.z) / view.span * side + side / 2)};
}

// Cross product whose sign tells on which side of the line a-b the point p lies; it is zero on the
// line itself.
float edge(glm::vec2 a, glm::vec2 b, glm::vec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Fills the pixels of the square around `around` that lie inside the
// triangle or on its edges, whatever its winding.
void fill_triangle(MapView& view, glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::ivec2 around, std::int32_t reach,
                   Rgb colour) {
    // Only pixels within reach are tested, so a reach smaller than the triangle's farthest corner
    // would crop it.
    for (std::int32_t row = around.y - reach; row <= around.y + reach; ++row) {
        for (std::int32_t column = around.x - reach; column <= around.x + reach; ++column) {
            const glm::vec2 p(static_cast<float>(column), static_cast<float>(row));
            const float e0 = edge(a, b, p), e1 = edge(b, c, p), e2 = edge(c, a, p);
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) put(view, column, row, colour);
        }
    }
}

// A 3 by 3 fill in a 5 by 5 outline, with one more outline pixel at distance 3 in each of the four
// directions.
void draw_route_dot(MapView& view, std::int32_t c, std::int32_t r) {
    for (std::int32_t dr = -2; dr <= 2; ++dr)
        for (std::int32_t dc = -2; dc <= 2; ++dc)
            put(view, c + dc, r + dr, std::abs(dc) <= 1 && std::abs(dr) <= 1 ? ROUTE_FILL : ROUTE_OUTLINE);
    put(view, c, r - 3, ROUTE_OUTLINE);
    put(view, c - 3, r, ROUTE_OUTLINE);
    put(view, c + 3, r, ROUTE_OUTLINE);
    put(view, c, r + 3, ROUTE_OUTLINE);
}

void draw_route(MapView& view, const navigation::Route& route) {
    if (route.points.size() < 2) return;
    // Counts on across segments, so the dash pattern does not restart at each corner of the route.
    std::uint64_t step = 0;
    for (std::size_t i = 0; i + 1 < route.points.size(); ++i) {
        const glm::vec2 p0 = view_pixel(view, route.points[i]), p1 = view_pixel(view, route.points[i + 1]);
        // At least one step, so two points on the same pixel still give a dot and t never divides
        // by zero.
        const std::int32_t n = std::max(ceil_int(glm::length(p1 - p0)), 1);
        for (std::int32_t k = 0; k < n; ++k, ++step) {
            // Bit 3 makes dashes of eight: steps 0 to 7 are drawn, 8 to 15 skipped, 16 to 23 drawn
            // again.
            if ((step & 8u) != 0) continue;
            const float t = static_cast<float>(k) / static_cast<float>(n);
            const glm::vec2 at = (1 - t) * p0 + t * p1;
            draw_route_dot(view, support::saturating_cast<std::int32_t>(at.x),
                           support::saturating_cast<std::int32_t>(at.y));
        }
    }
}

void draw_chest(MapView& view, glm::ivec2 at) {
    for (std::int32_t dr = -2; dr <= 2; ++dr) {
        for (std::int32_t dc = -3; dc <= 3; ++dc) {
            Rgb colour = CHEST_BODY;
            // The order of the tests shapes the chest: the border comes first, then the lid row,
            // so the latch is left with the two rows below the lid.
            if (std::abs(dr) == 2 || std::abs(dc) == 3) colour = CHEST_OUTLINE;
            else if (dr == -1) colour = CHEST_LID;
            else if (dc == 0) colour = CHEST_LATCH;
            put(view, at.x + dc, at.y + dr, colour);
        }
    }
}

// The first match decides: the route's target, then a camp still waiting to respawn, then one
// whose guardian is walking back. An occupied camp whose guardian is not among the enemies counts
// as awake.
Rgb camp_colour(const combat::RunState& run, std::size_t index, const std::optional<navigation::Route>& route) {
    const forest_run::GuardianCamp& camp = run.camps[index];
    if (route && route->camp == index) return ROUTE_FILL;
    if (camp.respawn_at > run.elapsed) return FLAG_WAITING;
    if (camp.occupied) {
        for (const combat::Enemy& enemy : run.enemies)
            if (enemy.id == camp.guardian_id && enemy.returning) return FLAG_WAITING;
    }
    return FLAG_AWAKE;
}

void draw_camp(MapView& view, glm::ivec2 pixel, Rgb colour) {
    glm::vec2 offset = glm::vec2(pixel) - glm::vec2(256.0f, 256.0f);
    const float d = glm::length(offset);
    const bool on_ring = d > 220.0f;
    // Camps more than 220 pixels from the middle are pulled onto that ring along their direction:
    // an offset of 300, 0 becomes 220, 0.
    if (on_ring) offset *= 220.0f / d;
    const glm::vec2 anchor = glm::vec2(256.0f, 256.0f) + offset;
    const glm::ivec2 a(support::saturating_cast<std::int32_t>(anchor.x),
                       support::saturating_cast<std::int32_t>(anchor.y));
    for (std::int32_t row = a.y - 10; row <= a.y + 10; ++row) put(view, a.x - 6, row, FLAG_POLE);
    for (std::int32_t row = a.y - 10; row <= a.y - 2; ++row)
        for (std::int32_t column = a.x - 4; column <= a.x + 8; ++column) put(view, column, row, colour);
    if (!on_ring) return;
    // d exceeds 220 here, so the division is sound. The pointer's tip ends 19 pixels beyond the
    // ring, at 239, just inside the 245 pixels that round_map_frame leaves untouched.
    const glm::vec2 u = (glm::vec2(pixel) - glm::vec2(256.0f, 256.0f)) / d;
    const glm::vec2 p(-u.y, u.x);
    fill_triangle(view, anchor + 19.0f * u, anchor + 11.0f * u + 5.0f * p, anchor + 11.0f * u - 5.0f * p, a, 24,
                  colour);
}

void draw_player(MapView& view, glm::ivec2 at, float heading) {
    // At heading 0 the tip points to smaller rows, which is -z; at a quarter turn it points to
    // smaller columns, which is -x.
    const float c = std::cos(heading), s = std::sin(heading);
    const glm::vec2 p(at);
    auto corner = [&](float along, float across) {
        // along the arrow's back direction (s, c), across it (-c, s)
        return glm::vec2(p.x + along * s - across * c, p.y + along * c + across * s);
    };
    // The outline is the fill triangle scaled by 1.35 (12 to 16.2, 8 to 10.8, 7 to 9.45), so it
    // must be painted first to remain as a rim.
    fill_triangle(view, corner(-16.2f, 0), corner(10.8f, 9.45f), corner(10.8f, -9.45f), at, 20, ARROW_OUTLINE);
    fill_triangle(view, corner(-12.0f, 0), corner(8.0f, 7.0f), corner(8.0f, -7.0f), at, 20, ARROW_FILL);
}

}  // namespace

std::optional<MapRaster> rasterize_terrain(const forest_map::ForestLayout& layout,
                                           const texture_lookup::Textures& images,
                                           const engine::Assets<engine::Image>& store) {
    std::map<std::string_view, const engine::Image*> textures;
    // Every texture is resolved before painting starts, so the result is a whole raster or none.
    for (const std::string_view key : MAP_TEXTURES) {
        const engine::Image* image = usable_texture(images, store, key);
        if (image == nullptr) return std::nullopt;
        textures[key] = image;
    }
    const auto columns = terrain_columns(layout);
    MapRaster raster;
    // Filling with 255 also sets the alpha, which the loop below never writes.
    raster.pixels.assign(static_cast<std::size_t>(RASTER_SIDE) * RASTER_SIDE * 4, 255);
    for (std::int32_t j = -HALF; j < HALF; ++j) {
        for (std::int32_t i = -HALF; i < HALF; ++i) {
            const TerrainColumn& column = columns[forest_map::ground_index(i, j)];
            // The neighbour towards -z; the first row is compared with itself and so gets no
            // shading.
            const std::int32_t above = columns[forest_map::ground_index(i, std::max(j - 1, -HALF))].top;
            // Fakes relief: a cell lower than that neighbour is darkened, a higher one brightened.
            const float shade = column.top < above ? 0.72f : (column.top > above ? 1.12f : 1.0f);
            // at throws for a key outside MAP_TEXTURES, so a new ground style or block end texture
            // has to be added to that list too.
            const engine::Image& texture = *textures.at(column.texture);
            const std::uint32_t w = texture.width;
            for (std::uint32_t py = 0; py < 8; ++py) {
                for (std::uint32_t px = 0; px < 8; ++px) {
                    // Takes one texel near the middle of each eighth of the texture, without
                    // averaging. For w = 16 and py = 3 the row is 6 + 1 = 7, and for py = 7 it is
                    // 15, still inside.
                    const std::size_t texel =
                        (static_cast<std::size_t>(w * py / 8 + w / 16) * w + (w * px / 8 + w / 16)) * 4;
                    const bool opaque = texture.data[texel + 3] >= 128;
                    const Rgb source = opaque
                                           ? Rgb{texture.data[texel], texture.data[texel + 1], texture.data[texel + 2]}
                                           : TRANSPARENT_TEXEL;
                    const std::size_t column_px = static_cast<std::size_t>(8 * (i + HALF)) + px;
                    const std::size_t row_px = static_cast<std::size_t>(8 * (j + HALF)) + py;
                    std::uint8_t* out = &raster.pixels[(row_px * RASTER_SIDE + column_px) * 4];
                    out[0] = shaded_channel(source[0], column.tint.r, shade);
                    out[1] = shaded_channel(source[1], column.tint.g, shade);
                    out[2] = shaded_channel(source[2], column.tint.b, shade);
                }
            }
        }
    }
    return raster;
}

// Expects a full RASTER_SIDE square of RGBA bytes; the size is not checked before reading.
MapView sample_map_view(const std::vector<std::uint8_t>& raster, glm::vec3 centre, float span) {
    MapView view;
    view.centre = centre;
    view.span = span;
    view.pixels.resize(static_cast<std::size_t>(VIEW_SIDE) * VIEW_SIDE * 4);
    const float side = static_cast<float>(VIEW_SIDE);
    // The 72 and 8 are the raster's origin and scale and must match rasterize_terrain: world -72
    // is index 0, and 71.9 is index 1151.
    const auto raster_index = [](float world) { return floor_int((world + 72.0f) * 8.0f); };
    for (std::uint32_t r = 0; r < VIEW_SIDE; ++r) {
        // The added half samples pixel centres. At span 144 around 0, row 0 looks at -71.86, which
        // is raster row 1.
        const std::int32_t row = raster_index(((static_cast<float>(r) + 0.5f) / side - 0.5f) * span + centre.z);
        for (std::uint32_t q = 0; q < VIEW_SIDE; ++q) {
            const std::int32_t column = raster_index(((static_cast<float>(q) + 0.5f) / side - 0.5f) * span + centre.x);
            std::uint8_t* out = &view.pixels[(static_cast<std::size_t>(r) * VIEW_SIDE + q) * 4];
            const bool inside = row >= 0 && column >= 0 && row < static_cast<std::int32_t>(RASTER_SIDE) &&
                                column < static_cast<std::int32_t>(RASTER_SIDE);
            if (!inside) {
                out[0] = OUTSIDE[0];
                out[1] = OUTSIDE[1];
                out[2] = OUTSIDE[2];
                out[3] = 255;
                continue;
            }
            const std::uint8_t* in =
                &raster[(static_cast<std::size_t>(row) * RASTER_SIDE + static_cast<std::size_t>(column)) * 4];
            std::copy(in, in + 4, out);
        }
    }
    return view;
}

void draw_map_overlay(MapView& view, const combat::RunState& run, glm::vec3 player, float heading,
                      const std::optional<navigation::Route>& route) {
    // Later layers cover earlier ones, so the player's arrow stays visible above route, chests and
    // flags.
    if (route) draw_route(view, *route);
    for (const forest_run::Chest& chest : run.chests) draw_chest(view, view_pixel(view, chest.position));
    for (std::size_t i = 0; i < run.camps.size(); ++i)
        draw_camp(view, view_pixel(view, run.camps[i].position), camp_colour(run, i, route));
    draw_player(view, view_pixel(view, player), heading);
}

void round_map_frame(MapView& view) {
    for (std::uint32_t r = 0; r < VIEW_SIDE; ++r) {
        for (std::uint32_t q = 0; q < VIEW_SIDE; ++q) {
            // Measured in half pixels from the point between pixels 255 and 256, which makes the
            // circle symmetric.
            const float e = std::hypot(static_cast<float>(q) * 0.5f - 127.75f, static_cast<float>(r) * 0.5f - 127.75f);
            if (e <= 122.5f) continue;
            std::uint8_t* out = &view.pixels[(static_cast<std::size_t>(r) * VIEW_SIDE + q) * 4];
            // Outside the circle even alpha becomes 0, so the corners are transparent.
            if (e > 127.5f) {
                std::fill(out, out + 4, std::uint8_t{0});
                continue;
            }
            std::uint8_t grey = 25;
            // The band from 124 to 126 is light towards the top left and dark towards the bottom
            // right; the rest of the frame stays at 25.
            if (e >= 124.0f && e <= 126.0f) grey = q + r < 512 ? 160 : 80;
            std::fill(out, out + 3, grey);
            out[3] = 255;
        }
    }
}

}  // namespace cartography

/*
 * Looks up icon styles by key in a table parsed from the ability_icons.json document; an unlisted
 * key gives nullptr, so readers must test the result.
 */
#include "catalogues/classes/ability_icons.hpp"

namespace ability_icons {

Table parse_styles(std::string_view document) { return support::parse_catalogue<Table>(document, STOP_NAME); }

constinit const support::Catalogue<Table> STYLES{
    [] { return parse_styles(support::catalogue_document("ability_icons.json", STOP_NAME)); }};

const Style* find(std::string_view icon_key) {
    const Table& table = STYLES.get();
    const auto found = table.find(icon_key);
    return found == table.end() ? nullptr : &found->second;
}

}  // namespace ability_icons

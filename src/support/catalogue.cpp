/*
 * Holds the untemplated failure paths of the catalogues, which word a message and end in stop, and
 * the lookup of compiled-in documents.
 */
#include "support/catalogue.hpp"

#include <fmt/format.h>

#include "support/embedded_documents.hpp"

namespace support {

void stop_catalogue(std::string_view stop_name, std::string_view error) {
    // No return is needed after this, since stop does not come back.
    if (stop_name.empty()) stop(fmt::format("unexpected error value: {}", error));
    stop(fmt::format("{}: {}", stop_name, error));
}

std::string_view catalogue_document(std::string_view document_name, std::string_view stop_name) {
    const std::optional<std::string_view> text = embedded_document(document_name);
    // An absent document ends here, so the dereference below always has a value.
    if (!text) stop_catalogue(stop_name, fmt::format("no compiled-in document {}", document_name));
    return *text;
}

void CatalogueChecks::fail_equal(std::string_view what, std::string_view found, std::string_view expected) const {
    if (name_.empty()) stop(fmt::format("{} not equal: found {}, expected {}", what, found, expected));
    stop(fmt::format("{}: {} not equal: found {}, expected {}", name_, what, found, expected));
}

}  // namespace support

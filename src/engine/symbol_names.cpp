/*
 * Finds the name of the function at a code address in the running process. The address is matched
 * to the loaded object that contains it, then reduced by that object's load bias to the address
 * its ELF file uses. The file's function symbols are read into a sorted table, kept per path under
 * a mutex, and searched for the symbol covering the address. The name found is demangled and cut
 * before its parameter list; a failure to find one gives an empty string.
 */
#include "engine/symbol_names.hpp"

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace engine {

namespace {

// Passed through the void pointer of dl_iterate_phdr: address goes in, and the other fields are
// filled on a match.
struct LoadedObject {
    std::uintptr_t address = 0;
    std::uintptr_t bias = 0;
    std::string path;
    bool found = false;
};

int find_object(dl_phdr_info* info, std::size_t, void* data) {
    auto* wanted = static_cast<LoadedObject*>(data);
    for (int index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& header = info->dlpi_phdr[index];
        if (header.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (wanted->address >= start && wanted->address < start + header.p_memsz) {
            wanted->bias = info->dlpi_addr;
            // The main program is listed with an empty name, so its file is reached through /proc.
            wanted->path = (info->dlpi_name && info->dlpi_name[0]) ? info->dlpi_name : "/proc/self/exe";
            wanted->found = true;
            // A nonzero return stops dl_iterate_phdr.
            return 1;
        }
    }
    return 0;
}

struct FunctionSymbol {
    std::uintptr_t start = 0;
    std::uintptr_t size = 0;
    std::string name;
};

// The function symbols of the ELF file at `path`, sorted by address.
std::vector<FunctionSymbol> read_function_symbols(const std::string& path) {
    std::vector<FunctionSymbol> symbols;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves no bytes and ends here too, so the caller gets an
    // empty table.
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64) {
        return symbols;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.e_shoff == 0 || header.e_shoff + std::size_t{header.e_shnum} * sizeof(Elf64_Shdr) > bytes.size()) {
        return symbols;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        // Both tables are read: a stripped file has lost SYMTAB but keeps DYNSYM for its exported
        // functions. sh_link is the index of the section holding the names.
        if ((section.sh_type != SHT_SYMTAB && section.sh_type != SHT_DYNSYM) || section.sh_link >= sections.size()) {
            continue;
        }
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_offset + section.sh_size > bytes.size() || strings.sh_offset + strings.sh_size > bytes.size()) {
            continue;
        }
        const std::size_t count = section.sh_size / sizeof(Elf64_Sym);
        for (std::size_t index = 0; index < count; ++index) {
            Elf64_Sym symbol;
            // Copied out because the byte buffer promises no alignment for Elf64_Sym.
            std::memcpy(&symbol, bytes.data() + section.sh_offset + index * sizeof(Elf64_Sym), sizeof symbol);
            // A value of zero marks a function imported from another object, which has no address
            // here.
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_name >= strings.sh_size ||
                symbol.st_value == 0) {
                continue;
            }
            symbols.push_back(FunctionSymbol{symbol.st_value, symbol.st_size,
                                             std::string(bytes.data() + strings.sh_offset + symbol.st_name)});
        }
    }
    std::sort(symbols.begin(), symbols.end(),
              [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
    return symbols;
}

// Needs symbols sorted by start. It steps back from the first symbol beyond offset. With f at 100
// of size 40 and a sizeless g at 120, offset 130 passes over g and finds f, 120 gives g, and 150
// gives nothing.
std::string symbol_covering(const std::vector<FunctionSymbol>& symbols, std::uintptr_t offset) {
    auto after =
        std::upper_bound(symbols.begin(), symbols.end(), offset,
                         [](std::uintptr_t value, const FunctionSymbol& symbol) { return value < symbol.start; });
    while (after != symbols.begin()) {
        --after;
        if (offset == after->start || offset < after->start + after->size) {
            return after->name;
        }
        // A symbol with a size that ends before offset stops the search; one without a size says
        // nothing about its extent.
        if (after->size != 0) {
            break;
        }
    }
    return {};
}

// "ns::move_player(engine::Res<...>)" -> "ns::move_player".
std::string readable(const std::string& mangled) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free. Names it cannot decode, such as those
    // of C functions, are kept as they are.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                     std::free);
    std::string text = (status == 0 && demangled) ? std::string(demangled.get()) : mangled;
    // File-local helpers read better without their namespace marker.
    const std::string anonymous = "(anonymous namespace)::";
    // Must precede the scan below, which would otherwise take the marker's own parenthesis for the
    // start of the parameters.
    for (std::size_t found = text.find(anonymous); found != std::string::npos; found = text.find(anonymous)) {
        text.erase(found, anonymous.size());
    }
    int depth = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        const char c = text[position];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            // Parentheses inside template arguments do not count: run<void (*)(int)>(int) is cut
            // to run<void (*)(int)>.
            --depth;
        } else if (c == '(' && depth == 0 && position > 0) {
            return text.substr(0, position);
        }
    }
    return text;
}

}  // namespace

std::string function_symbol_name(const void* address) {
    LoadedObject object;
    object.address = reinterpret_cast<std::uintptr_t>(address);
    dl_iterate_phdr(find_object, &object);
    if (!object.found) {
        return {};
    }
    // Each program's table is read once, on the first name asked of it.
    static std::mutex guard;
    static std::map<std::string, std::vector<FunctionSymbol>> tables;
    std::lock_guard lock(guard);
    auto table = tables.find(object.path);
    // An empty table is stored as well, so an unreadable file is not tried again. The lock is held
    // during the read, so other callers wait for it.
    if (table == tables.end()) {
        table = tables.emplace(object.path, read_function_symbols(object.path)).first;
    }
    // With bias 0x5000, address 0x5120 is looked up as 0x120, the form in which the file stores
    // symbol values.
    const std::string symbol = symbol_covering(table->second, object.address - object.bias);
    return symbol.empty() ? std::string() : readable(symbol);
}

}  // namespace engine

#pragma once
// The writer of resource-only PE modules: a minimal, valid 32-bit DLL (PE32) with one ".rsrc"
// section that holds named RCDATA resources, each under language 0 (neutral). It is what
// `zvt lcf build` writes and what the tests build their language files with; Windows opens the
// result as a data file, and PeResources reads it back.

#include <cstdint>
#include <string>
#include <vector>

namespace zvt::lang {

struct RcDataResource {
    std::string name;  // ASCII; stored in upper case, as resource compilers store names
    std::vector<std::uint8_t> data;
};

// The module bytes. Throws std::invalid_argument for an empty, non-ASCII or over-long name
// (more than 65535 characters), two resources whose names differ only in case, or more data
// than a 32-bit module can address.
std::vector<std::uint8_t> writeResourceModule(const std::vector<RcDataResource>& resources);

}  // namespace zvt::lang

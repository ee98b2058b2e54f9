#pragma once
// Builds zip archives for the update tests with libzip, including entries that a hostile
// archive would carry: names that climb out with "..", absolute names and symbolic links.

#include <filesystem>
#include <string>
#include <vector>

namespace zvt::test {

struct ZipEntry {
    enum class Kind { File, Folder, Link };
    std::string name;     // stored exactly as given
    std::string content;  // a file's bytes, or a link's target
    Kind kind = Kind::File;
    unsigned mode = 0644;  // Unix permission bits of a file
};

// Writes the archive to `file`; throws std::runtime_error when libzip refuses.
void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);
// The archive's bytes, as a server sends them.
std::string zipBytes(const std::vector<ZipEntry>& entries);

}  // namespace zvt::test

/*
 * Builds test zip archives with libzip: writeZip adds each entry as a folder, a file holding its
 * content, or a symbolic link whose content is its target, and stamps Unix type and permission
 * bits; zipBytes writes through a temporary folder and returns the archive's bytes.
 */
#include "tests/support/zip_builder.h"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace zvt::test {

void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) throw std::runtime_error("zip_open failed for " + file.string());
    // Closes the archive without writing it, then throws with libzip's error text.
    auto fail = [&](const std::string& what) {
        const std::string text = what + ": " + zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error(text);
    };
    for (const ZipEntry& entry : entries) {
        if (entry.kind == ZipEntry::Kind::Folder) {
            if (zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) fail(entry.name);
            continue;
        }
        zip_source_t* source =
            zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
        if (source == nullptr) fail(entry.name);
        const zip_int64_t index =
            zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // A failed zip_file_add leaves the source to the caller.
            zip_source_free(source);
            fail(entry.name);
        }
        const unsigned type = entry.kind == ZipEntry::Kind::Link ? S_IFLNK : S_IFREG;
        const unsigned mode = entry.kind == ZipEntry::Kind::Link ? 0777u : entry.mode;
        // Unix mode sits in the upper 16 bits: a 0644 file stores (S_IFREG | 0644) << 16; links
        // always get 0777.
        if (zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, (type | mode) << 16) != 0)
            fail(entry.name);
    }
    if (zip_close(zip) != 0) fail("zip_close");
}

std::string zipBytes(const std::vector<ZipEntry>& entries) {
    TempDir folder;
    writeZip(folder / "archive.zip", entries);
    std::ifstream in(folder / "archive.zip", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace zvt::test

/*
 * Unpacks an update zip into a working folder and copies the unpacked tree over the program's
 * folder, undoing the copy on failure. unpackUpdate checks every entry first: its name, whether it
 * is a link, and its declared size against a total limit. Only then does it create folders and
 * extract files, with the declared total as the budget extraction may not exceed. copyUpdateTree
 * walks the working folder and moves each existing program file to a "-old" or "-old1" name before
 * copying over it. Every replaced file and created folder goes into a CopyJournal, which rollBack
 * replays in reverse after the first failure. purgeFolder empties a folder but keeps the folder
 * itself.
 */
#include "core/update/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "core/platform/log.h"

namespace zvt::update {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int code) {
    return std::generic_category().message(code);
}

// The archive is opened read-only, so zip_discard closes it without writing anything.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The entry's name as a relative path inside the working folder, or an error text when the
// name is absolute or climbs out. Backslashes count as separators: archives made on Windows
// use them.
bool safeRelativePath(std::string name, fs::path& out, std::string& why) {
    // For example, "bin\\app" becomes "bin/app" before the checks.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) {
        why = "an entry without a name";
        return false;
    }
    // Refuses a leading '/' or a drive prefix such as "C:".
    if (name.front() == '/' || (name.size() >= 2 && name[1] == ':')) {
        why = "an absolute path";
        return false;
    }
    fs::path relative;
    std::size_t start = 0;
    // The "<=" processes the text after the last slash too; find returns npos there, and min turns
    // it into size(). For example, "a/./b/" yields parts "a", ".", "b" and "" and gives "a/b".
    // "a/../b" is refused even though it stays inside.
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, slash - start);
        if (part == "..") {
            why = "a path that climbs out with \"..\"";
            return false;
        }
        if (!part.empty() && part != ".") relative /= part;
        start = slash + 1;
    }
    // Names made only of "." parts give an empty path; unpackUpdate skips those entries.
    out = relative;
    return true;
}

// Only entries made on Unix carry a file mode in the high 16 bits of the external attributes; any
// other entry never counts as a link.
bool isLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    const auto mode = static_cast<mode_t>(attributes >> 16);
    return S_ISLNK(mode);
}

// Keeps only the permission bits and always adds owner read and write. For example, 0755 stays
// 0755, 0444 becomes 0644, and 0 or a non-Unix entry becomes 0644.
mode_t fileMode(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0 ||
        opsys != ZIP_OPSYS_UNIX)
        return 0644;
    const auto mode = static_cast<mode_t>((attributes >> 16) & 0777);
    return mode == 0 ? 0644 : (mode | 0600);
}

// `path` lies inside `folder` once links are resolved.
bool staysInside(const fs::path& path, const fs::path& folder) {
    // Compares path elements after weakly_canonical resolves the parts that exist. For example,
    // folder /w holds /w/a but not /w2/a, because "w" and "w2" differ. Any error counts as
    // outside.
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path full = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto b = base.begin();
    auto f = full.begin();
    for (; b != base.end(); ++b, ++f)
        if (f == full.end() || *b != *f) return false;
    return true;
}

// `budget`: the bytes that may still be written; the extraction fails when the entry's data
// exceeds it.
bool extractFile(zip_t* archive, zip_uint64_t index, const fs::path& target, std::uint64_t& budget,
                 std::string& why) {
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        why = zip_strerror(archive);
        return false;
    }
    // O_NOFOLLOW refuses a link already at the target's name, and O_TRUNC replaces an existing
    // file's content. The mode applies only when the file is created.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          fileMode(archive, index));
    if (fd < 0) {
        why = errnoText(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) {
            why = zip_file_strerror(entry.get());
            ok = false;
            break;
        }
        if (got == 0) break;
        // The budget is passed by reference from unpackUpdate's declared total, so it bounds the
        // sum over all entries, not each entry alone.
        if (static_cast<std::uint64_t>(got) > budget) {
            why = "the entry unpacks to more than the archive's directory declares";
            ok = false;
            break;
        }
        budget -= static_cast<std::uint64_t>(got);
        const char* at = buffer.data();
        auto left = static_cast<std::size_t>(got);
        while (left > 0) {
            const ssize_t wrote = ::write(fd, at, left);
            if (wrote < 0) {
                // An interrupted write is retried with the same data.
                if (errno == EINTR) continue;
                why = errnoText(errno);
                ok = false;
                break;
            }
            // A short write advances past the bytes written, and the rest is written on the next
            // pass.
            at += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        if (!ok) break;
    }
    // A close error counts only when nothing failed before, so the first cause is kept in `why`.
    if (::close(fd) != 0 && ok) {
        why = errnoText(errno);
        ok = false;
    }
    return ok;
}

// The extension as the program files have always been named: from the last "." of the name.
std::string extensionOf(const fs::path& file) {
    // Worked values: "app.tar.gz" gives ".gz", ".bashrc" gives ".bashrc", and "README" gives "".
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool isZip(const fs::path& file) {
    // Upper-cases ASCII letters, so ".zip", ".Zip" and ".ZIP" all match.
    std::string ext = extensionOf(file);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext == ".ZIP";
}

// Deletes a file (never a folder) when it exists; failures are ignored.
void deleteFileIfPresent(const fs::path& file) {
    std::error_code ec;
    // symlink_status makes a link count as a file: the link itself is removed, never what it
    // points to.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return;
    fs::remove(file, ec);
}

// What the copy changed in the program's folder, in order, so that a failure can undo it.
struct CopyJournal {
    struct Replaced {
        fs::path target;
        fs::path movedTo;  // the old file's backup name; empty for a file the program lacked
    };
    std::vector<Replaced> files;
    std::vector<fs::path> folders;  // created for new files, outermost first
};

// Creates the folders up to `folder` that do not exist yet, noting them in the journal.
void createFolders(const fs::path& folder, CopyJournal& journal, std::error_code& ec) {
    std::vector<fs::path> missing;
    // Walks up from `folder` and collects each missing level, innermost first. The loop stops at
    // the root, whose parent is itself.
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec));
         at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    // Clears errors from the status checks; only create_directories decides failure.
    ec.clear();
    fs::create_directories(folder, ec);
    if (ec) return;
    // Inserted reversed so the journal lists folders outermost first. rollBack walks them
    // backwards, removing inner folders before their parents.
    journal.folders.insert(journal.folders.end(), missing.rbegin(), missing.rend());
}

// Puts the program's folder back as it was before the copy: every new file is removed and every
// file moved aside is renamed back over its name, newest first; folders the copy created are
// removed when empty. Returns what could not be put back, "" when everything was.
std::string rollBack(const CopyJournal& journal) {
    std::string failures;
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        std::error_code ec;
        fs::remove(it->target, ec);
        // A file new to the program has no backup and is only removed. A replaced one gets its old
        // file renamed back, and only after the removal succeeded.
        if (!ec && !it->movedTo.empty()) fs::rename(it->movedTo, it->target, ec);
        if (ec) {
            const std::string what = it->target.string() + ": " + ec.message();
            log::error("update: cannot put back " + what);
            failures += (failures.empty() ? "" : "; ") + what;
        }
    }
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
        std::error_code ec;
        fs::remove(*it, ec);  // only when empty
    }
    return failures;
}

void copyFolder(const fs::path& folder, const fs::path& relative, const fs::path& programFolder,
                CopyResult& result, CopyJournal& journal) {
    std::vector<fs::path> files, folders;
    std::error_code ec;
    // With symlink_status a link is neither a regular file nor a folder, so links in the working
    // folder are not copied.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::file_status status = entry.symlink_status(ec);
        if (fs::is_regular_file(status)) files.push_back(entry.path());
        if (fs::is_directory(status)) folders.push_back(entry.path());
    }
    if (ec) {
        result.outcome = CopyResult::Outcome::CopyFailed;
        result.error = folder.string() + ": " + ec.message();
        return;
    }
    // Sorted so the copy order, and therefore the journal and the rollback order, is the same on
    // every run.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());

    for (const fs::path& file : files) {
        // Zip files in the working folder are never copied into the program's folder.
        if (isZip(file)) continue;
        const fs::path target = programFolder / relative / file.filename();
        // For example, prog/app.bin gives prog/app-old.bin and prog/app-old1.bin. Both are deleted
        // first so the renames find free names.
        const fs::path old = backupName(target, "-old");
        const fs::path old1 = backupName(target, "-old1");
        deleteFileIfPresent(old);
        deleteFileIfPresent(old1);

        fs::path movedTo;
        if (fs::exists(fs::symlink_status(target, ec))) {
            // "-old" is tried first; only when that rename fails is "-old1" used.
            fs::rename(target, old, ec);
            if (!ec) {
                movedTo = old;
            } else {
                fs::rename(target, old1, ec);
                if (ec) {
                    result.outcome = CopyResult::Outcome::CannotMoveAside;
                    result.error = target.string() + " cannot be moved aside: " + ec.message();
                    return;
                }
                movedTo = old1;
            }
        }
        // A failure to create the folder is ignored here; copy_file then fails and reports the
        // cause.
        createFolders(target.parent_path(), journal, ec);
        ec.clear();
        fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
        if (!ec && !movedTo.empty()) {
            // The new file takes the permissions of the file it replaces; errors here are ignored
            // and do not fail the copy.
            const fs::perms perms = fs::status(movedTo, ec).permissions();
            if (!ec) fs::permissions(target, perms, ec);
            ec.clear();
        }
        // The failing file is not in the journal yet, so it is undone here directly; files copied
        // earlier are undone by rollBack.
        if (ec) {
            result.outcome = CopyResult::Outcome::CopyFailed;
            result.error =
                "cannot copy " + file.string() + " to " + target.string() + ": " + ec.message();
            std::error_code ignored;
            fs::remove(target, ignored);
            if (!movedTo.empty()) fs::rename(movedTo, target, ignored);
            return;
        }
        journal.files.push_back({target, movedTo});
        ++result.copied;
    }
    for (const fs::path& sub : folders) {
        copyFolder(sub, relative / sub.filename(), programFolder, result, journal);
        // The first failure in a subfolder ends the walk, leaving the result's outcome and error
        // for copyUpdateTree.
        if (result.outcome != CopyResult::Outcome::Ok) return;
    }
}

}  // namespace

fs::path workingFolder(const fs::path& programFolder) {
    return programFolder / "atualizacoes";
}

UnpackResult unpackUpdate(const fs::path& archive, const fs::path& folder,
                          std::uint64_t maxTotalBytes) {
    UnpackResult result;
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) {
        result.error = archive.string() + " does not exist";
        return result;
    }
    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY, &openError));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        result.error = archive.string() + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return result;
    }
    // A negative count runs no iterations, so the archive unpacks to nothing.
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    struct Entry {
        zip_uint64_t index;
        fs::path relative;
        bool folder;
    };
    std::vector<Entry> entries;
    std::uint64_t declared = 0;  // the unpacked size of all entries
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // A null name becomes "" and is refused as an entry without a name.
        const char* rawName = zip_get_name(zip.get(), index, ZIP_FL_ENC_GUESS);
        const std::string name = rawName != nullptr ? rawName : "";
        fs::path relative;
        std::string why;
        if (!safeRelativePath(name, relative, why)) {
            result.error = "entry \"" + name + "\" refused: " + why;
            return result;
        }
        if (isLink(zip.get(), index)) {
            result.error = "entry \"" + name + "\" refused: a link";
            return result;
        }
        // The name is never empty here, because safeRelativePath refused empty names.
        const bool isFolder = name.back() == '/' || name.back() == '\\';
        // Entries with an empty relative path are not extracted, but their size still counts
        // toward the total.
        if (!relative.empty()) entries.push_back({index, relative, isFolder});
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
            result.error = "entry \"" + name + "\" refused: its size is unknown";
            return result;
        }
        // Compared against maxTotalBytes - declared so the sum cannot overflow. declared never
        // exceeds the limit, so the subtraction cannot wrap. For example, limit 100, declared 80
        // and size 30 is refused.
        if (stat.size > maxTotalBytes - declared) {
            result.error = "archive refused: it unpacks to more than " +
                           std::to_string(maxTotalBytes) + " bytes";
            return result;
        }
        declared += stat.size;
    }

    // Runs only after every entry passed the checks, so a refused archive writes nothing.
    for (const Entry& entry : entries) {
        const fs::path target = folder / entry.relative;
        const fs::path parent = entry.folder ? target : target.parent_path();
        fs::create_directories(parent, ec);
        // Checked after creation, so a link that already exists inside the folder and points
        // outside it is caught.
        if (ec || !staysInside(parent, folder)) {
            result.error = parent.string() + ": " + (ec ? ec.message() : "outside the folder");
            return result;
        }
        if (entry.folder) continue;
        if (fs::equivalent(target, archive, ec)) {
            log::warning("update: the archive's own name inside it is skipped: " +
                         entry.relative.string());
            continue;
        }
        std::string why;
        // `declared` serves as the shared budget and shrinks as data is written.
        if (!extractFile(zip.get(), entry.index, target, declared, why)) {
            result.error = target.string() + ": " + why;
            return result;
        }
    }
    result.ok = true;
    return result;
}

// For example, "dir/app.exe" with "-old" gives "dir/app-old.exe", and "README" gives "README-old".
fs::path backupName(const fs::path& file, const std::string& suffix) {
    const std::string name = file.filename().string();
    const std::string ext = extensionOf(file);
    return file.parent_path() / (name.substr(0, name.size() - ext.size()) + suffix + ext);
}

CopyResult copyUpdateTree(const fs::path& workFolder, const fs::path& programFolder) {
    CopyResult result;
    CopyJournal journal;
    // An empty relative path stands for the top of the working folder.
    copyFolder(workFolder, {}, programFolder, result, journal);
    if (result.outcome != CopyResult::Outcome::Ok) {
        const std::string failures = rollBack(journal);
        result.error += failures.empty() ? "; the files copied before it were put back"
                                         : "; not everything could be put back: " + failures;
        // After a rollback nothing copied is left in place, so the count is reset.
        result.copied = 0;
    }
    return result;
}

void purgeFolder(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // An error while listing leaves only the entries gathered so far; the folder itself is never
    // removed, and failures are only logged.
    for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        fs::remove_all(entry, ec);
        if (ec) log::warning("update: cannot delete " + entry.string() + ": " + ec.message());
    }
}

}  // namespace zvt::update

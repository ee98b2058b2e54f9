#pragma once
// The update's work on disk: unpacking the downloaded archive into the working folder, copying
// the unpacked files over the program's files with backups of the replaced ones, and emptying
// the working folder.

#include <cstdint>
#include <filesystem>
#include <string>

namespace zvt::update {

// The most an update may take on disk: the downloaded archive, and again all its files
// unpacked. The program and its files are a few MB; the cap keeps a broken or hostile server
// (a huge file, a zip bomb) from filling the disk the recordings are written to.
inline constexpr std::uint64_t kMaxUpdateBytes = 256u << 20;

// The working folder "atualizacoes" in the program's folder, and the archive's name in it.
std::filesystem::path workingFolder(const std::filesystem::path& programFolder);
inline constexpr const char* kArchiveName = "atualizacao.zip";

struct UnpackResult {
    bool ok = false;
    std::string error;  // for the log: what failed, with the entry's name
};

// Extracts every entry of `archive` into `folder`, keeping the entries' folders, replacing
// existing files and creating folders as needed. Before anything is written the whole archive
// is checked: an entry whose name is absolute (also "C:..."), that climbs out with "..", or that
// is a symbolic link refuses the archive, so nothing is ever written outside `folder`. Files are
// created without following links. Unix permission bits of an entry are kept (without set-id
// bits); an entry that would replace the archive itself is skipped. An archive whose entries
// add up to more than `maxTotalBytes` unpacked (as its directory declares them) is refused before
// anything is written, and the extraction stops when the data itself exceeds it.
UnpackResult unpackUpdate(const std::filesystem::path& archive, const std::filesystem::path& folder,
                          std::uint64_t maxTotalBytes = kMaxUpdateBytes);

// The backup name of a program file: "-old" (or "-old1") inserted before the extension, at the
// end of a name without one. "ZarvoVesmoraTandorel" -> "ZarvoVesmoraTandorel-old",
// "lang.lcf" -> "lang-old.lcf".
std::filesystem::path backupName(const std::filesystem::path& file, const std::string& suffix);

struct CopyResult {
    enum class Outcome {
        Ok,
        CannotMoveAside,  // a program file could be moved neither to "-old" nor to "-old1"
        CopyFailed,       // a file could not be copied
    };
    Outcome outcome = Outcome::Ok;
    std::string error;
    int copied = 0;  // files in place at the end
};

// Copies every file of `workFolder` and its sub-folders (the same relative path) over the files
// of `programFolder`, except files whose extension is ".zip" in any case. An existing target is
// first moved aside to its "-old" name (an older "-old" and "-old1" are deleted first; when the
// move fails, "-old1" is tried). A missing target folder is created. The new file keeps the
// permissions of the file it replaces. Stops at the first file that cannot be moved aside or
// copied and then rolls back, so that no half-installed program is left: every file replaced so
// far is renamed back from its backup, every new file is removed (and the folders made for them
// when empty). `copied` is then 0 and `error` says what could not be put back, if anything.
CopyResult copyUpdateTree(const std::filesystem::path& workFolder,
                          const std::filesystem::path& programFolder);

// Deletes everything inside `folder` (links themselves, never what they point to); the folder
// stays. Failures are logged and otherwise ignored.
void purgeFolder(const std::filesystem::path& folder);

}  // namespace zvt::update

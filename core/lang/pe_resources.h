#pragma once
// A reader for the resource directory of a resource-only PE module (a Windows DLL that holds
// nothing but resources), as used by the language files. The module is never loaded or run: the
// reader walks the DOS header, the PE signature, the COFF and optional headers (PE32 or PE32+),
// the section table and the resource tree (type -> name -> language -> data entry) inside a
// byte buffer, and hands out the named RCDATA resources as spans into that buffer.
//
// Every count, offset and size read from the file is checked before it is used: against the
// file, against the section that holds it and against the directory that lists it. A damaged
// file is rejected as a whole with a reason; the reader never reads outside the buffer, never
// follows a directory twice on one path, and does a bounded amount of work.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zvt::lang {

enum class PeError {
    None,
    TooSmall,              // shorter than a DOS header
    NoDosSignature,        // does not start with "MZ"
    BadPeHeaderOffset,     // the DOS header points past the end of the file
    NoPeSignature,         // no "PE\0\0" where the DOS header points
    TruncatedHeaders,      // COFF or optional header or section table cut off by the end
    BadOptionalHeader,     // neither PE32 nor PE32+, or too short for the resource entry
    NoResourceDirectory,   // the module lists no resource directory
    BadSectionTable,       // too many sections, or a section whose data lies past the end
    ResourceNotInSection,  // the resource directory (or a resource) is in no section's data
    BadResourceDirectory,  // a directory or entry reaches past its section
    DirectoryCycle,        // a subdirectory that is one of its own ancestors
    DirectoryTooDeep,      // a tree deeper than type / name / language
    BadResourceName,       // a name string outside the section
    BadDataEntry,          // a data entry outside the section, or data outside any section
    TooManyEntries,        // more entries or names than the section holds: shared directories
};

// A short English text for `error` ("" for None).
std::string_view describe(PeError error);

// One named RCDATA resource.
struct PeResource {
    std::u16string name;                 // as stored (UTF-16)
    std::span<const std::uint8_t> data;  // into the buffer given to PeResources::parse
};

class PeResources {
  public:
    // Parses `file`; the spans handed out point into it, so it must outlive the result.
    // On failure error() says why and the resource list is empty.
    static PeResources parse(std::span<const std::uint8_t> file);

    bool ok() const { return error_ == PeError::None; }
    PeError error() const { return error_; }
    // The reason with the file offset where it was found, for messages.
    const std::string& detail() const { return detail_; }

    // The named RCDATA (type 10) resources, in directory order. A name with several languages
    // gives the first language's data, as a lookup without language preference does.
    const std::vector<PeResource>& rcData() const { return resources_; }

    // The RCDATA resource named `name`, matched without regard to ASCII case (as resource
    // names are); nullptr when there is none.
    const PeResource* findRcData(std::u16string_view name) const;
    const PeResource* findRcData(std::string_view asciiName) const;

  private:
    PeError error_ = PeError::None;
    std::string detail_;
    std::vector<PeResource> resources_;
};

// UTF-8 of an ASCII text widened to UTF-16, and back (non-ASCII units become '?').
std::u16string widenAscii(std::string_view text);
std::string narrowAscii(std::u16string_view text);

}  // namespace zvt::lang

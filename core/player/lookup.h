#pragma once
// The player's station list and its lookup of recordings.
//
// The player keeps no index: every lookup lists one station's archive folder afresh and picks a
// segment by its name alone. An archived segment is named start stamp + "a" + end stamp, with
// "_2", "_3"... before ".mp3" when the recorder found the plain name taken, e.g.
// "0912262355a1012260005.mp3" or "0912261530a0912261530_2.mp3". Characters 7-10 (1-based) hold
// the start hour and minute, 18-21 the end hour and minute; the date is matched by the search
// pattern only. Times of day are handled here as minutes after midnight (0..1439).
//
// Everything below is pure apart from reading cfg.ini, listing a folder and logging the names
// that it skips; the window owns the controls, the message boxes and playback.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/player/calendar.h"

namespace zvt {

inline constexpr char kPlayerTitle[] = "Zarvo Vesmora Tandorel (Player)";
// Design texts of the two lookup messages. The window shows the captions of its labels
// lblLocalArquivosAudioInexistente and lblArquivoAudioNaoEncontrado instead, so that the
// language file translates them; the not-found label is followed by "...".
inline constexpr char kMsgFolderMissing[] = "Local dos arquivos de áudio inexistente!";
inline constexpr char kMsgNotFound[] = "Arquivo de áudio não encontrado";

// ---- Station list ----------------------------------------------------------------------------

struct StationItem {
    std::string folder;  // [Local] R<n>, the archive folder (may be empty)
    std::string name;    // [Emissoras] R<n>, the display name (may be empty)
    // The text of the station's item in the list: folder + " (" + name + ")".
    std::string text() const;
};

struct StationList {
    std::vector<StationItem> items;  // station 1 first; the window selects the first one
    // [System] iIdioma (default -1 when the key is missing or not a number): the position of the
    // language to use in the language list, -1 meaning "the entry of locale 1046". It stays 0,
    // the window's initial value, when there is no cfg.ini or Emissoras failed to convert.
    int languageIndex = 0;
    // "'%s' is not a valid integer value" when [Geral] Emissoras is missing or not a number
    // (items then empty and languageIndex unread), or the reason cfg.ini could not be read.
    std::string error;
    bool ok() const { return error.empty(); }
};

// Station numbers above this are not listed (the recorder itself uses one or two): an absurd
// Emissoras must not make the list, and the start-up, endless.
inline constexpr int kMaxListedStations = 1000;

// Reads programFolder/cfg.ini: [Geral] Emissoras (text converted strictly to an integer n), then
// [System] iIdioma, then for i = 1..n [Local] "R"+i and [Emissoras] "R"+i. Every station gets an
// item, even with an empty folder; n <= 0 gives no items. Without cfg.ini: no items, no error.
StationList loadStations(const std::filesystem::path& programFolder);

// The folder part of a station item's text: everything before the first " (", or the whole
// text when there is none. A folder whose own path holds " (" is cut there too, as the list
// text cannot tell the two apart; the cut path normally does not exist and the lookup then
// reports the folder as missing.
std::string folderOfItem(std::string_view itemText);

// ---- Folder listing --------------------------------------------------------------------------

// Wildcard match of a whole name: "*" any run of characters (none included), "?" exactly one
// character (UTF-8 aware), anything else itself, ASCII letters without regard to case.
bool matchesWildcard(std::string_view name, std::string_view pattern);

// The names of the regular files (symbolic links to them included) in `folder` that match
// `pattern`, except names beginning with ".", sorted ascending without regard to case (names
// equal but for case keep byte order). An unreadable or missing folder lists nothing.
// With this order "X.mp3" comes before "X_2.mp3", and within one start date the names run in
// order of start time.
std::vector<std::string> listSegments(const std::filesystem::path& folder,
                                      std::string_view pattern);

// ---- Segment names ---------------------------------------------------------------------------

// The time (minutes after midnight) held by the four characters at 0-based `at` of a name
// (6 for the start, 17 for the end): two digits of hour 00-23 then two of minute 00-59.
std::optional<int> segmentMinuteAt(std::string_view name, std::size_t at);

// The fields of a segment name: ten-digit start stamp, "a", ten-digit end stamp, each a valid
// date (century 2000-2099) and time; what follows the 21st character is not looked at.
struct SegmentName {
    Date startDate;
    int startMinute = 0;
    Date endDate;
    int endMinute = 0;
};
std::optional<SegmentName> parseSegmentName(std::string_view name);

// ---- Lookups ---------------------------------------------------------------------------------

enum class LookupStatus { Found, FolderMissing, NotFound };

// Which search found the segment.
enum class LookupWindow {
    SameDay,         // Play: started and ended on the chosen date
    AfterMidnight,   // Play at 00:00-00:10: started the day before, ended on the chosen date
    BeforeMidnight,  // Play at 23:50-23:59: started on the chosen date, ended the day after
    Continuation,    // the segment after the one that finished
};

struct SegmentLookup {
    LookupStatus status = LookupStatus::NotFound;
    LookupWindow window = LookupWindow::SameDay;
    std::filesystem::path file;  // folder / name, when found
    std::string name;
    Date date;             // the start date of the found segment (the date its name begins with)
    int segmentStart = 0;  // minutes after midnight, characters 7-10 of the name
    int segmentEnd = 0;    // characters 18-21
    int target = 0;        // the time of day looked for
    // Where playback begins in the file: the whole minutes from the segment's start to the
    // target (a day added to the target in the AfterMidnight window) x 60,000; 0 when the
    // target lies before the start, as it always does after a continuation.
    std::int64_t startOffsetMs = 0;
    // The time of day of the file's position 0, for the counter: the segment's start.
    int clockStart = 0;

    bool found() const { return status == LookupStatus::Found; }
    // "" when found; kMsgFolderMissing; kMsgNotFound followed by "...".
    std::string message() const;
};

// The Play command for the date, hour (0..23) and minute (0..59) chosen:
// 1. `folder` empty or not an existing folder: FolderMissing.
// 2. Same day, pattern D*aD*.mp3 (D = day stamp of `date`): the first name, in list order,
//    with start <= target <= end, both bounds inclusive; so a target equal to one segment's end
//    and the next one's start selects the earlier segment.
// 3. Else, at 00:00-00:10: pattern P*aD*.mp3 (P = the day before), the first name, whatever
//    its times. Else, at 23:50-23:59: pattern D*aN*.mp3 (N = the day after), the first name.
// 4. Else NotFound.
// A name matching a pattern whose characters 7-10 or 18-21 are not a valid hour and minute
// is skipped with a warning in the log. Throws std::invalid_argument for an hour or minute
// out of range.
SegmentLookup findForPlay(const std::filesystem::path& folder, const Date& date, int hour,
                          int minute);

// The segment to play after one that has finished, which ended at `endMinute` of `endDate`
// (its end stamp, characters 12-21 of its name; for a segment that crossed midnight, the day
// after the one it started on):
// 1. among the segments that started on endDate (pattern E*a*.mp3, E = day stamp of endDate),
//    the first name in list order whose start >= endMinute, leaving out `playingName` and every
//    name sorted before it when it is one of them (a segment that starts and ends in the same
//    minute, or a second one named "_2", must not be played again and again);
// 2. else the first segment that started on the day after endDate (pattern N*a*.mp3): the
//    recording resumed only after midnight, or the day ends with the segment that finished.
// Only these two days are searched; NotFound ends playback. The result's `date` is the date
// the calendar moves to. Step 1 alone, with the same-day pattern, is what the player has
// always done; step 1 over every segment that started that day reaches a segment that crosses
// midnight, and the end date lets the next one after it be found on its own day.
SegmentLookup findContinuation(const std::filesystem::path& folder, const Date& endDate,
                               int endMinute, std::string_view playingName = {});

// findContinuation from the end stamp of the playing segment's name (a full path is accepted).
// Throws std::invalid_argument when the name is not a segment name (see parseSegmentName).
SegmentLookup findNext(const std::filesystem::path& folder, std::string_view playingName);

}  // namespace zvt

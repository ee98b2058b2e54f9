#pragma once
// `zvt status`: the state of the recorder running for this program folder (the window or
// `zvt record`), one JSON document on stdout.

namespace zvt::cli {

// Exit status 0 while a recorder runs, 3 when none does (the document says so too), 1 when
// cfg.ini cannot be read.
int runStatus();

}  // namespace zvt::cli

// Where a run's results come from: the program, the engine, the run file and
// the command that made them, stated beside the results.
#pragma once

#include <string>
#include <string_view>

#include "parsed.h"

namespace pcm::runner {

struct Provenance {
    std::string program = "pcm-run";
    std::string version;       // pcm-run's version
    std::string revision;      // its source revision ("unknown" outside a git work tree)
    std::string engine;        // "physics core" or "module"
    std::string enginePath;    // the module driven, or the program whose physics core ran; may be empty
    std::string engineSha256;  // of that file, or empty
    std::string runFileSha256; // of the run file's text
    std::string commandLine;   // as typed, arguments quoted where needed
    std::string date;          // ISO 8601, UTC, of the run
};

// pcm-run's version and the source revision it was built from.
const char* programVersion();
const char* programRevision();

// SHA-256 of bytes, as 64 lower-case hexadecimal digits (empty in a cross
// build, which has no nettle for its target).
std::string sha256Hex(std::string_view bytes);

// SHA-256 of a file, or one error line.
Parsed<std::string> sha256OfFile(const std::string& path);

// The current time, "2025-01-31T12:00:00Z".
std::string utcNow();

// The running program's own file (/proc/self/exe), or empty.
std::string programPath();

// The arguments as one line a shell would read back (single quotes where needed).
std::string shellLine(int argc, const char* const* argv);

// Fills the program's version and revision, the date and the run file's hash.
Provenance makeProvenance(std::string_view runFileText);

}  // namespace pcm::runner

// Reads a scan in the JSON export format ncdu and gdu share, from ncdu, gdu
// or this program, as it comes: the events go to a sink while the text is
// read in chunks, and memory holds the open directories only, never the
// files. Any byte is taken; what is not the format is refused with one line
// naming where.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/ncdu_entry.h"

namespace analysis {

struct NcduReadOptions {
    std::size_t max_depth = 100000;  // directories open at once
    std::size_t max_string = 65536;  // bytes of one string, once decoded
};

// An empty text when the whole file was read, else one line:
// "line 3, column 17: expected ..." (lines and columns from 1, columns in
// bytes). The sink has had every event up to there.
std::string read_ncdu(int fd, NcduSink& sink, const NcduReadOptions& options = {});
std::string read_ncdu(std::string_view text, NcduSink& sink, const NcduReadOptions& options = {});

}  // namespace analysis

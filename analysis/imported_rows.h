// The rows a count would give for one directory of a scan read from a file:
// a consumer of the reader's events that keeps the open directories' names
// and the rows, never the files (but those with several links, until the
// rows are settled, as a count keeps them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/ncdu_entry.h"

namespace analysis {

struct ImportedRow {
    std::string name;  // the subdirectory's; empty for the parent row
    bool parent = false;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t problems = 0;       // places that could not be read
    std::string first_problem;       // the first one's path, from the scan's root name
    bool other_file_system = false;  // a mount point's row, which counts nothing
};

struct ImportedRowsOptions {
    bool disk_usage = false;       // dsize, not asize
    bool hard_links_once = false;  // by (dev, ino): in the first row that meets it
};

class ImportedRows : public NcduSink {
public:
    // `path`: the directory within the scan, below its root ("a/b"), or
    // starting with the root's own name; empty for the root.
    // `exclude`: fnmatch patterns on a name, not counted and not entered, as
    // a count with them leaves them out.
    ImportedRows(std::string path, ImportedRowsOptions options, std::vector<std::string> exclude = {});

    void metadata(const NcduMetadata& meta) override { metadata_ = meta; }
    void open_dir(const NcduEntry& dir) override;
    void file(const NcduEntry& file) override;
    void close_dir() override;

    const NcduMetadata& metadata() const { return metadata_; }
    const std::string& root_name() const { return root_name_; }
    // Whether the directory was in the scan (once it has all been read).
    bool found() const { return target_depth_ >= 0; }
    // The directory's path in the scan, from the root's name.
    const std::string& target_path() const { return target_path_; }

    // The parent row, then one per subdirectory in the scan's order; files
    // with several links settled in that order. Once, after the reading.
    std::vector<ImportedRow> rows();

private:
    struct Link {
        std::uint64_t dev;
        std::uint64_t ino;
        std::int64_t bytes;
    };
    struct Tally {
        ImportedRow row;
        // The level of the first problem: a count lists breadth first, so it
        // meets a shallower problem first, and among one level the scan's
        // order is the count's.
        int first_problem_level = 0;
        unsigned __int128 bytes = 0;
        std::vector<Link> links;
    };
    struct LinkHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
            return std::hash<std::uint64_t>()(k.first * 0x9e3779b97f4a7c15ULL ^ k.second);
        }
    };

    Tally* tally_here();
    void problem(Tally& tally, std::string_view name);
    std::string path_of(std::string_view name) const;
    bool excluded(const std::string& name) const;

    std::string path_text_;
    std::vector<std::string> path_;
    ImportedRowsOptions options_;
    std::vector<std::string> exclude_;
    NcduMetadata metadata_;
    std::string root_name_;
    std::string target_path_;

    int depth_ = -1;         // of the directory open now; the root's is 0
    int line_depth_ = -1;    // how deep the open chain follows path_
    int target_depth_ = -1;  // path_'s directory, once met
    bool target_done_ = false;
    int skipping_ = 0;   // directories open within one left out by a pattern
    std::string chain_;  // the open directories' path
    std::vector<std::size_t> chain_ends_;
    std::vector<Tally> tallies_;  // [0] the parent row
};

}  // namespace analysis

/*
 * Turns a stream of directory openings, files and closings into rows for one chosen directory: one
 * for the files directly in it, then one for each immediate subdirectory with all below it.
 * open_dir follows the requested path down by depth and starts a tally at the target and at each
 * child. file and problem add to the tally that tally_here picks from the current depth, so
 * openings and closings must nest properly. rows settles the hard links, hands the rows over and
 * empties the tallies, so it comes last.
 */
#include "analysis/imported_rows.h"

#include <fnmatch.h>

#include <limits>

namespace analysis {

ImportedRows::ImportedRows(std::string path, ImportedRowsOptions options, std::vector<std::string> exclude)
    : path_text_(std::move(path)), options_(options), exclude_(std::move(exclude)) {}

// Patterns see the bare name, not the path. With no flags, a leading dot is nothing special: `*`
// matches `.git` too.
bool ImportedRows::excluded(const std::string& name) const {
    for (const std::string& pattern : exclude_)
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

void ImportedRows::open_dir(const NcduEntry& dir) {
    // A name left out is not entered, as a count with the pattern would not.
    if (skipping_ > 0 || (depth_ >= 0 && excluded(dir.name))) {
        // Counts every opening inside the skipped subtree, so that close_dir knows which closing
        // ends it.
        ++skipping_;
        return;
    }
    ++depth_;
    if (depth_ == 0) {
        root_name_ = dir.name;
        chain_ = dir.name;
        // A path may start with the root's own name.
        std::string_view rest = path_text_;
        // Strips only whole components: under root `/srv/data`, `/srv/data/a/b` leaves a and b,
        // while `/srv/database` is not cut. A root ending in '/' needs no further separator.
        if (!root_name_.empty() && rest.starts_with(root_name_) &&
            (rest.size() == root_name_.size() || rest[root_name_.size()] == '/' || root_name_.back() == '/')) {
            rest.remove_prefix(root_name_.size());
        }
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            if (!part.empty() && part != ".") path_.emplace_back(part);
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        }
        line_depth_ = 0;
    } else {
        chain_ends_.push_back(chain_.size());
        if (!chain_.empty() && chain_.back() != '/') chain_ += '/';
        chain_ += dir.name;
        // line_depth_ is how deep the open directories still follow path_. For a/b, an `a` at
        // depth 1 raises it to 1, and only a `b` directly inside that one raises it to 2; a `b`
        // elsewhere does not.
        if (!target_done_ && line_depth_ == depth_ - 1 && depth_ - 1 < static_cast<int>(path_.size()) &&
            dir.name == path_[depth_ - 1]) {
            line_depth_ = depth_;
        }
    }
    // An empty path makes the root itself the target. Only the first match counts, as target_done_
    // is set when it closes.
    if (!target_done_ && line_depth_ == depth_ && depth_ == static_cast<int>(path_.size())) {
        target_depth_ = depth_;
        target_path_ = chain_;
        tallies_.emplace_back();
        tallies_.back().row.parent = true;
    } else if (target_depth_ >= 0 && !target_done_ && depth_ == target_depth_ + 1) {
        tallies_.emplace_back();
        tallies_.back().row.name = dir.name;
    }
    if (dir.read_error) {
        if (Tally* t = tally_here()) problem(*t, {});
    }
}

void ImportedRows::close_dir() {
    if (skipping_ > 0) {
        --skipping_;
        return;
    }
    if (target_depth_ == depth_ && !target_done_) target_done_ = true;
    if (line_depth_ == depth_) --line_depth_;
    // The root pushed no end, so its closing leaves the chain as it is.
    if (!chain_ends_.empty()) {
        chain_.resize(chain_ends_.back());
        chain_ends_.pop_back();
    }
    --depth_;
}

// The row the directory open now counts in, if any.
ImportedRows::Tally* ImportedRows::tally_here() {
    if (target_depth_ < 0 || target_done_ || depth_ < target_depth_) return nullptr;
    // The front tally is the target's own. Below it, the back one is the child now open, since new
    // tallies start only at the target's level or on entering a child.
    return depth_ == target_depth_ ? &tallies_.front() : &tallies_.back();
}

std::string ImportedRows::path_of(std::string_view name) const {
    std::string path = chain_;
    if (!name.empty()) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
    }
    return path;
}

void ImportedRows::problem(Tally& tally, std::string_view name) {
    // An entry not examined is met as its directory is listed, a directory
    // not read as it is opened: both at the level of the directory open now.
    if (tally.row.problems++ == 0 || depth_ < tally.first_problem_level) {
        tally.row.first_problem = path_of(name);
        tally.first_problem_level = depth_;
    }
}

void ImportedRows::file(const NcduEntry& file) {
    if (skipping_ > 0 || excluded(file.name)) return;
    Tally* t = tally_here();
    if (!t) return;
    // Another file system below the directory gets its row, counting nothing,
    // as a count gives a mount point one; other names left out make none.
    const bool other_fs = file.excluded == NcduExcluded::OtherFs || file.excluded == NcduExcluded::KernFs;
    // Deeper down, another file system gets no row and is dropped by the next check.
    if (other_fs && depth_ == target_depth_) {
        tallies_.emplace_back();
        tallies_.back().row.name = file.name;
        tallies_.back().row.other_file_system = true;
        return;
    }
    if (file.excluded != NcduExcluded::None) return;
    if (file.read_error) problem(*t, file.name);
    const std::int64_t bytes = options_.disk_usage ? file.dsize : file.asize;
    // Links wait for rows, as only there are all tallies known. Without an inode number two names
    // cannot be matched, so such a file is counted at once.
    if (options_.hard_links_once && (file.hlnkc || file.nlink > 1) && file.ino != 0) {
        t->links.push_back({file.dev, file.ino, bytes});
        return;
    }
    ++t->row.files;
    t->bytes += static_cast<unsigned __int128>(bytes);
}

std::vector<ImportedRow> ImportedRows::rows() {
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, LinkHash> seen;
    std::vector<ImportedRow> out;
    out.reserve(tallies_.size());
    for (Tally& t : tallies_) {
        for (const Link& l : t.links) {
            // The first row holding a link gets it, and the target's own row is first: a file
            // linked there and in a child counts only there, even if the child came earlier in the
            // stream.
            if (!seen.insert({l.dev, l.ino}).second) continue;
            ++t.row.files;
            t.bytes += static_cast<unsigned __int128>(l.bytes);
        }
        t.links.clear();
        // The sum is kept in 128 bits so that adding cannot overflow the row's 64; a larger total
        // is shown as the maximum.
        constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
        t.row.bytes = static_cast<std::int64_t>(t.bytes > kMax ? kMax : t.bytes);
        out.push_back(std::move(t.row));
    }
    tallies_.clear();
    return out;
}

}  // namespace analysis

// A kept tree from a scan read from a file (ncdu's, gdu's or ours): the
// reader's events made into the directory events a count gives, so that
// KeptTree::rows_of answers for a scan as it does for a count, without the
// disk. Memory holds the open directories while reading, then the tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/kept_tree.h"
#include "analysis/ncdu_entry.h"

namespace analysis {

class KeptTreeFromScan : public NcduSink {
public:
    // `allocated`: the rows give dsize, else asize.
    explicit KeptTreeFromScan(bool allocated);
    ~KeptTreeFromScan() override;

    void metadata(const NcduMetadata& meta) override { metadata_ = meta; }
    void open_dir(const NcduEntry& dir) override;
    void file(const NcduEntry& file) override;
    void close_dir() override;

    const NcduMetadata& metadata() const { return metadata_; }
    // Once, after the reading (a partial read gives what was closed).
    std::shared_ptr<const KeptTree> finish();

private:
    struct Open {
        DirKey key;
        DirKey parent;
        std::uint32_t order;
        std::uint32_t entries = 0;
        std::string name;
        DirIdentity id;
        std::int64_t files = 0, bytes = 0, allocated = 0;
        RowProblems problems;
        std::uint8_t flags = 0;
    };
    std::string path_of(std::string_view name) const;

    KeptTreeOutput output_;
    std::unique_ptr<WorkerOutput> worker_;
    std::vector<Open> open_;
    DirKey next_key_ = 0;
    NcduMetadata metadata_;
};

// The scan on `fd` as a kept tree; `error` gets the reader's one line when
// the file is not a scan (the tree then holds what was read before it).
std::shared_ptr<const KeptTree> kept_tree_from_scan(int fd, bool allocated, std::string& error,
                                                    NcduMetadata* meta = nullptr);

}  // namespace analysis

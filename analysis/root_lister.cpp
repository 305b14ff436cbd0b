#include "analysis/root_lister.h"

#include "analysis/dir_listing.h"

namespace analysis {

RootLister::RootLister(const DirRef& root, const platform::MountBoundary* boundary, const CountOptions& options)
    : boundary_(boundary), options_(options) {
    done_ = !search_.start_at(root->fd, ".");
}

RootLister::Step RootLister::next(bool stopped, RootRow& row) {
    if (done_ || !search_.next() || (stopped && !search_.first())) {
        done_ = true;
        return Step::Done;
    }
    ++entries_;
    platform::EntryFacts facts;
    const auto kind = search_.classify(boundary_, platform::EntryWanted{}, facts);
    if (kind != platform::EntryKind::Directory && kind != platform::EntryKind::OtherMount) return Step::NoRow;
    if (is_excluded(options_, search_.name())) return Step::NoRow;
    row.name.assign(search_.name());
    row.first_entry = search_.first();
    row.directory = kind == platform::EntryKind::Directory;
    row.id = DirIdentity{facts.dev, facts.inode};
    row.listed_inode = facts.inode ? 0 : search_.inode();
    return Step::Row;
}

}  // namespace analysis

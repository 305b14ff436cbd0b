// Writes a scan in the JSON export format ncdu and gdu share (version 1.2),
// as it goes: the events in, the text out through a buffer, so that a scan of
// millions of files needs no more memory than its depth.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ncdu_entry.h"

namespace analysis {

// `raw` as a JSON string, quotes included, the way ncdu spells names: the
// usual escapes, \u00XX for other control bytes, every other byte as it is
// (so a name that is not UTF-8 comes back byte for byte).
void append_ncdu_string(std::string& out, std::string_view raw);

// `entry` as one object. Its device is left out where it is `parent_dev`
// unless `with_dev`; a directory never says it has several links.
void append_ncdu_object(std::string& out, const NcduEntry& entry, std::uint64_t parent_dev, bool is_dir,
                        bool with_dev = false);

// How every object begins: its name and sizes, the object still open. A
// directory's opening made of this goes to NcduWriter::open_dir_spelt.
void append_ncdu_head(std::string& out, const NcduEntry& entry);

// A file of the directory on device `dir_dev` as the writer puts it: a piece
// made of these can be added to that directory with NcduWriter::append_piece.
inline void append_ncdu_file(std::string& piece, const NcduEntry& file, std::uint64_t dir_dev) {
    piece += ",\n";
    append_ncdu_object(piece, file, dir_dev, false);
}

// The header is written with the first event. The descriptor stays the
// caller's.
class NcduWriter : public NcduSink {
public:
    NcduWriter(int fd, const NcduMetadata& meta);
    ~NcduWriter() override;
    NcduWriter(const NcduWriter&) = delete;
    NcduWriter& operator=(const NcduWriter&) = delete;

    void open_dir(const NcduEntry& dir) override;
    void file(const NcduEntry& file) override;
    void close_dir() override;
    // A directory whose opening `head` was spelt by append_ncdu_head: the
    // writer adds the device, where it must, and the read error.
    void open_dir_spelt(std::string_view head, std::uint64_t dev, bool read_error);
    // The same for an opening of `head` bytes that waits in file `fd` at
    // `at`, read only when it is written out.
    void open_dir_from(int fd, std::uint64_t at, std::size_t head, std::uint64_t dev, bool read_error);
    // Files spelt by append_ncdu_file for the directory open now.
    void append_piece(std::string_view text);
    // Like append_piece, for text that waits in file `fd` at `at`.
    void append_from(int fd, std::uint64_t at, std::uint64_t size);
    // Writes out what is held.
    void flush();
    // From now on flush() hands the text to threads of the writer's own,
    // which read and write it while the caller goes on; end_background()
    // waits for every write. A file read from must stay open until then.
    void begin_background();
    void end_background();
    // The device of the directory open now (0 before the root).
    std::uint64_t current_dev() const { return devs_.empty() ? 0 : devs_.back(); }

    // Closes what is still open, ends the document and writes it out: 0, or
    // the errno of the first write that failed.
    int finish();

private:
    // What flush() writes, in order: `size` bytes of file `fd` at `at`, or
    // (fd -1) the buffer's next `size` bytes.
    struct Part {
        int fd;
        std::uint64_t at;
        std::uint64_t size;
    };
    struct Background;

    void header();
    void write_all(std::string_view text);
    void note_buffer();
    void add_from(int fd, std::uint64_t at, std::uint64_t size);
    void close_head(std::uint64_t dev, bool read_error);
    static int gather(const std::string& buf, const std::vector<Part>& parts, std::string& scratch, std::string& text);
    static void write_text(int fd, std::string_view text, int& error);

    int fd_;
    NcduMetadata meta_;
    std::string buf_;
    std::vector<Part> parts_;
    std::size_t flush_at_, most_parts_;
    std::size_t buf_noted_ = 0;        // of buf_, the bytes in parts_
    std::uint64_t pending_ = 0;        // the bytes of files in parts_
    std::vector<std::uint64_t> devs_;  // the open directories' devices
    std::unique_ptr<Background> background_;
    bool started_ = false;
    bool finished_ = false;
    int error_ = 0;
};

}  // namespace analysis

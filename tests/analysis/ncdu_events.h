// What the format tests share: a sink that keeps every event, and a scan
// told as events from a list of them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/ncdu_entry.h"

// Turns the calls a scan makes on a sink into plain values, so that two scans can be compared with
// == and a mismatch printed. The recorder appends one event per directory opened, file and
// directory closed, in call order; replay walks such a list and makes the same calls on another
// sink. Nesting lives just in the order of opens and closes, and neither side checks that they
// balance.
struct NcduEvent {
    enum Kind { Open, File, Close } kind;
    analysis::NcduEntry entry;
    bool operator==(const NcduEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const NcduEvent& e) {
    static const char* const kinds[] = {"open", "file", "close"};
    os << kinds[e.kind];
    if (e.kind == NcduEvent::Close) return os;
    const analysis::NcduEntry& n = e.entry;
    os << " name=";
    for (const char c : n.name) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes outside 0x20 to 0x7e print as hex, so 0xff gives \xff. Without the unsigned cast a
        // negative char would index before the table.
        if (b < 0x20 || b >= 0x7f) {
            static const char hex[] = "0123456789abcdef";
            os << "\\x" << hex[b >> 4] << hex[b & 15];
        } else {
            os << c;
        }
    }
    return os << " asize=" << n.asize << " dsize=" << n.dsize << " dev=" << n.dev << " ino=" << n.ino
              << " nlink=" << n.nlink << " hlnkc=" << n.hlnkc << " read_error=" << n.read_error
              << " notreg=" << n.notreg << " excluded=" << static_cast<int>(n.excluded) << " mtime=" << n.has_mtime
              << "/" << n.mtime;
}

class EventRecorder : public analysis::NcduSink {
public:
    void metadata(const analysis::NcduMetadata& m) override { meta = m; }
    void open_dir(const analysis::NcduEntry& d) override { events.push_back({NcduEvent::Open, d}); }
    void file(const analysis::NcduEntry& f) override { events.push_back({NcduEvent::File, f}); }
    // The default entry matches the {} of handmade Close events under ==.
    void close_dir() override { events.push_back({NcduEvent::Close, {}}); }

    analysis::NcduMetadata meta;
    std::vector<NcduEvent> events;
};

inline void replay(const std::vector<NcduEvent>& events, analysis::NcduSink& sink) {
    for (const NcduEvent& e : events) {
        switch (e.kind) {
        case NcduEvent::Open: sink.open_dir(e.entry); break;
        case NcduEvent::File: sink.file(e.entry); break;
        case NcduEvent::Close: sink.close_dir(); break;
        }
    }
}

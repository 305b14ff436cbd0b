// libFuzzer entry for the export reader: any bytes end in success or the
// one-line error, with the events balanced either way.
// Run (a clang build): tests/analysis/ncdu_reader_fuzz -dict=tests/analysis/ncdu_reader_fuzz.dict CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/ncdu_reader.h"

namespace {

class Checker : public analysis::NcduSink {
public:
    void open_dir(const analysis::NcduEntry& d) override {
        if (d.name.empty()) std::abort();
        ++open;
    }
    void file(const analysis::NcduEntry& f) override {
        if (open == 0 || f.name.empty()) std::abort();
    }
    void close_dir() override {
        if (open-- == 0) std::abort();
    }
    long open = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Checker sink;
    analysis::NcduReadOptions options;
    options.max_depth = 64;  // deep enough to reach every state, shallow enough to be quick
    options.max_string = 256;
    const std::string error =
        analysis::read_ncdu(std::string_view(reinterpret_cast<const char*>(data), size), sink, options);
    if (error.empty() ? sink.open != 0 : error.rfind("line ", 0) != 0 || error.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}

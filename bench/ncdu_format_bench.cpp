// make bench: writing and reading a scan in the export format, next to
// ncdu's own load of the same file (`ncdu -f FILE -o /dev/null`, which also
// writes it out again: an upper bound on its load time). The scan is made up:
// 3M files in folders of 100 (300k with --quick).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/imported_rows.h"
#include "analysis/ncdu_reader.h"
#include "analysis/ncdu_writer.h"
#include "bench/run_command.h"

using namespace analysis;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Folders of 100 files, 10 folders to a parent, as deep as that makes it.
void make_scan(NcduSink& sink, long files) {
    NcduEntry dir;
    dir.name = "/bench";
    dir.asize = dir.dsize = 4096;
    dir.dev = 2049;
    NcduEntry file;
    file.dev = 2049;
    sink.open_dir(dir);
    long made = 0;
    std::vector<int> open{0};  // children made at each open level
    while (made < files) {
        if (open.back() == 10 || open.size() > 5) {
            sink.close_dir();
            open.pop_back();
            if (open.empty()) {
                sink.open_dir(dir);  // never reached with the sizes here
                open.push_back(0);
            }
            continue;
        }
        ++open.back();
        dir.name = "folder-" + std::to_string(made / 100);
        sink.open_dir(dir);
        open.push_back(0);
        for (int i = 0; i < 100 && made < files; ++i, ++made) {
            file.name = "file-" + std::to_string(made) + ".dat";
            file.asize = made % 100000;
            file.dsize = (file.asize + 4095) / 4096 * 4096;
            file.has_mtime = true;
            file.mtime = 1700000000 + made;
            sink.file(file);
        }
    }
    while (!open.empty()) {
        sink.close_dir();
        open.pop_back();
    }
}

}  // namespace

int main(int argc, char** argv) {
    start_command_runner();
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const long files = quick ? 300'000 : 3'000'000;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/larch-ncdu-bench-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return 1;

    auto start = std::chrono::steady_clock::now();
    NcduWriter writer(fd, {"larchfield", "bench", 0});
    make_scan(writer, files);
    if (writer.finish() != 0) return 1;
    const double write_s = seconds_since(start);
    const off_t size = lseek(fd, 0, SEEK_END);

    std::vector<double> reads;
    for (int run = 0; run < 3; ++run) {
        lseek(fd, 0, SEEK_SET);
        ImportedRows rows("", {});
        start = std::chrono::steady_clock::now();
        const std::string error = read_ncdu(fd, rows);
        reads.push_back(seconds_since(start));
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        rows.rows();
    }
    close(fd);
    std::printf("export format, %ld files, %.0f MiB\n", files, static_cast<double>(size) / (1 << 20));
    std::printf("  write            %7.2f s\n", write_s);
    std::printf("  read (rows)      %7.2f s   peak %ld KiB (this process)\n", median(reads), max_rss_kib());
    if (access("/usr/bin/ncdu", X_OK) == 0) {
        std::vector<double> loads;
        long rss = 0;
        for (int run = 0; run < 3; ++run) {
            const CommandSample s =
                run_command({"/usr/bin/ncdu", "--ignore-config", "-0", "-f", path, "-o", "/dev/null"});
            loads.push_back(s.seconds);
            rss = s.max_rss_kib;
        }
        std::printf("  ncdu -f -o       %7.2f s   peak %ld KiB\n", median(loads), rss);
    }
    unlink(path.c_str());
    return 0;
}

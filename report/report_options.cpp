#include "report_options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

const char* const kReportUsage =
    "Usage: larchfield-report [--sort name|size|files] [--descending]\n"
    "                         [--format table|csv|json] [--threads N] DIRECTORY\n"
    "\n"
    "Lists the files directly in DIRECTORY (the \" <..Parent..>\" row) and each of its\n"
    "subdirectories with the KB and file count of its whole subtree, and a totals row.\n"
    "Links are not followed and the count stays on DIRECTORY's file system.\n"
    "\n"
    "  --sort name|size|files  sort key (default: name)\n"
    "  --descending            sort in descending order (default: ascending)\n"
    "  --format table|csv|json output format (default: table)\n"
    "  --threads N             count on N threads (default: the usable cores, at most 32;\n"
    "                          1 on a rotational disk); 1 is the one-thread walk\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "table: aligned columns; bytes that a terminal cannot show are written as \\xNN,\n"
    "       and a backslash as \\\\.\n"
    "csv:   the grid's texts exactly, RFC 4180 quoting, LF line ends, names as raw bytes.\n"
    "json:  {\"root\", \"aborted\", \"total\": {\"kb\", \"files\"}, \"rows\": [{\"name\", \"kb\", \"files\"}]};\n"
    "       a byte that is not part of valid UTF-8 is written as \\udcNN (NN its hex value,\n"
    "       the 'surrogateescape' convention: Python's os.fsencode gives back the raw name).\n"
    "\n"
    "Ctrl-C stops the count: the rows found so far are written, followed by two\n"
    "\"*** Aborted !!\" rows (\"aborted\": true in json), and the exit status is 130.\n"
    "Exit status: 0 done, 1 DIRECTORY cannot be read, 2 bad usage, 130 stopped.\n";

namespace {

bool take_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                std::string& value, ReportOptions& o) {
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size()) {
            o.error = "option '" + name + "' needs a value";
            return false;
        }
        value = args[++i];
        return true;
    }
    value = a.substr(name.size() + 1);  // --name=value
    return true;
}

bool is_option(const std::string& a, const std::string& name) {
    return a == name || a.rfind(name + "=", 0) == 0;
}

ReportOptions usage_error(ReportOptions o, std::string message) {
    o.action = ReportOptions::Action::UsageError;
    if (o.error.empty()) o.error = std::move(message);
    return o;
}

}  // namespace

ReportOptions Parse_Report_Options(const std::vector<std::string>& args) {
    ReportOptions o;
    std::vector<std::string> operands;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            operands.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help" || a == "-h") {
            o.action = ReportOptions::Action::Help;
            return o;
        } else if (a == "--version") {
            o.action = ReportOptions::Action::Version;
            return o;
        } else if (a == "--descending") {
            o.ascending = false;
        } else if (is_option(a, "--sort")) {
            std::string v;
            if (!take_value(args, i, "--sort", v, o)) return usage_error(o, "");
            o.by_name = v == "name";
            o.by_size = v == "size";
            o.by_files = v == "files";
            if (!o.by_name && !o.by_size && !o.by_files)
                return usage_error(o, "unknown sort key '" + v + "' (name, size or files)");
        } else if (is_option(a, "--format")) {
            std::string v;
            if (!take_value(args, i, "--format", v, o)) return usage_error(o, "");
            if (v == "table") o.format = ReportFormat::Table;
            else if (v == "csv") o.format = ReportFormat::Csv;
            else if (v == "json") o.format = ReportFormat::Json;
            else return usage_error(o, "unknown format '" + v + "' (table, csv or json)");
        } else if (is_option(a, "--threads")) {
            std::string v;
            if (!take_value(args, i, "--threads", v, o)) return usage_error(o, "");
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1024)
                return usage_error(o, "--threads needs a whole number from 1 to 1024, not '" + v + "'");
            o.threads = static_cast<int>(n);
        } else {
            return usage_error(o, "unknown option '" + a + "'");
        }
    }
    if (operands.empty()) return usage_error(o, "no DIRECTORY given");
    if (operands.size() > 1) return usage_error(o, "only one DIRECTORY may be given");
    o.directory = operands[0];
    return o;
}

std::string Report_Root(const std::string& directory, const std::string& working_dir) {
    std::filesystem::path p(directory);
    if (p.is_relative()) p = std::filesystem::path(working_dir) / p;
    std::string root = p.lexically_normal().string();
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

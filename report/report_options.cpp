/*
 * Turns the command line into a ReportOptions and prints nothing itself. parse_report_options runs
 * getopt_long over copies of the arguments, fills in the options as they come and remembers which
 * of them make no sense with --export or --import; after the loop it checks those combinations and
 * takes the operand. The first error ends the parse and comes back through usage_error, so a
 * caller has to look at action first. getopt_long keeps its place in globals (optind, optarg,
 * optopt), so two parses must not run at the same time.
 */
#include "report/report_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "analysis/text_util.h"

namespace report {

// The limits named here, 1 to 1024 threads and 1 to 1000000 files, are typed by hand and must
// follow kMaxThreads and kMaxLargest below, as the defaults must follow ReportOptions.
const char* const kReportUsage =
    "Usage: larchfield-report [OPTION]... [DIRECTORY]\n"
    "  or:  larchfield-report --export=FILE [OPTION]... [DIRECTORY]\n"
    "  or:  larchfield-report --import=FILE [OPTION]... [PATH]\n"
    "\n"
    "Lists the files directly in DIRECTORY (the \" <..Parent..>\" row) and each of its\n"
    "subdirectories with the KB and file count of its whole subtree, and a totals row.\n"
    "DIRECTORY defaults to the working directory. Links are not followed and the count\n"
    "stays on DIRECTORY's file system. With no option the numbers are the window's.\n"
    "\n"
    "  -x, --one-file-system   stay on DIRECTORY's file system (always so)\n"
    "      --sort name|size|files  sort key (default: name)\n"
    "  -r, --descending        sort in descending order (default: ascending)\n"
    "      --format table|csv|json  output format (default: table)\n"
    "      --apparent-size     count the files' sizes in bytes (the default)\n"
    "      --disk-usage        count the space allocated to the files (st_blocks x 512)\n"
    "      --hard-links-once   count a file with several hard links once, in the first\n"
    "                          row that meets it\n"
    "      --exclude=PATTERN   leave out the entries whose name matches the shell\n"
    "                          PATTERN (fnmatch); a directory left out is not entered;\n"
    "                          may be given more than once\n"
    "  -h, --human-readable    table and status line: sizes as 1.5K, 23M, 4.0G (powers\n"
    "                          of 1024), under the title \"Space Used\"; --sort size\n"
    "                          then follows those bytes\n"
    "  -q, --quiet             no status line on stderr while counting\n"
    "      --mark-problems     table: a row whose count met read problems ends its name\n"
    "                          with \" (!)\", a mount point's row (another file system,\n"
    "                          not counted) with \" (other file system)\"\n"
    "      --largest=N         list the N largest files under DIRECTORY (regular files,\n"
    "                          as find -type f; 1 to 1000000) instead of the rows:\n"
    "                          larger first, equal sizes by path; of files of one size\n"
    "                          at the N-th place, those of the lowest inodes\n"
    "      --threads=N         count on N threads, 1 to 1024 (default: 1 on a spinning\n"
    "                          disk, 128 on a network file system, else the usable\n"
    "                          cores, growing to 128 while the disk keeps them\n"
    "                          waiting)\n"
    "      --export=FILE       write the whole counted tree of DIRECTORY to FILE ('-':\n"
    "                          stdout) instead of the report, in the JSON export\n"
    "                          format ncdu and gdu read (ncdu -f FILE, gdu -f FILE)\n"
    "      --import=FILE       report on a scan read from FILE ('-': stdin), made by\n"
    "                          --export, ncdu -o or gdu -o: the rows of PATH within it\n"
    "                          (its root if none) as a count of that tree would give\n"
    "                          them; nothing on this machine is read but FILE, so\n"
    "                          --threads does not apply\n"
    "      --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "table: aligned columns; bytes that a terminal must not get raw (control\n"
    "       characters, bidirectional controls, the line and paragraph separators,\n"
    "       bytes that are not UTF-8) are written as \\xNN, and a backslash as \\\\.\n"
    "csv:   the grid's texts exactly, RFC 4180 quoting, LF line ends, names as raw bytes,\n"
    "       then a last column \"bytes\": each row's exact byte sum (the total's is the\n"
    "       sum of the rows'), empty in the \"*** Aborted !!\" rows.\n"
    "json:  {\"root\", \"aborted\", \"sorted\", \"total\": {\"kb\", \"bytes\", \"files\",\n"
    "        \"problems\"}, \"rows\": [{\"name\", \"kb\", \"bytes\", \"files\", \"problems\"}]};\n"
    "       \"bytes\" is the exact sum, \"problems\" the read problems met in the count,\n"
    "       the \" <..Parent..>\" row alone has \"parent\": true, and a mount point's\n"
    "       row (another file system, not counted) \"other_file_system\": true. A byte\n"
    "       that is not part of valid UTF-8 is written as \\udcNN (NN its hex value,\n"
    "       the 'surrogateescape' convention: Python's os.fsencode gives back the raw\n"
    "       name).\n"
    "--largest: table: the size (bytes, or with -h as 1.5K; with --disk-usage the\n"
    "       space allocated), the modification time and the path, escaped as names are;\n"
    "       csv: \"size,bytes,allocated,mtime,path\" (mtime in seconds since the epoch,\n"
    "       the path's raw bytes); json: {\"root\", \"aborted\", \"files\": [{\"path\",\n"
    "       \"size\", \"bytes\", \"allocated\", \"mtime\"}]}. \"size\" is what is counted,\n"
    "       \"bytes\" the apparent size, \"allocated\" st_blocks x 512.\n"
    "\n"
    "A directory that cannot be read, or an entry that cannot be examined, is named\n"
    "on stderr; the report is still written, and the exit status is 1.\n"
    "\n"
    "Ctrl-C stops the count: the rows found so far are written, followed by two\n"
    "\"*** Aborted !!\" rows (\"aborted\": true in json), and the exit status is 130.\n"
    "If the count was over and the rows were being sorted, every row is written,\n"
    "with no \"*** Aborted !!\" rows, sorted only as far as the sort got (\"sorted\":\n"
    "false in json); the exit status is 130 too.\n"
    "With --import, a scan whose entries could not be read when it was made says so\n"
    "on stderr, and the exit status is 1; a file that is not such a scan is refused\n"
    "with one line naming the line and column where it goes wrong.\n"
    "\n"
    "Exit status: 0 done, 1 DIRECTORY or part of it cannot be read, 2 bad usage\n"
    "(one line on stderr says what is wrong), 130 stopped.\n";

namespace {

// Starting at 256 puts these above every char value, so none can be taken for a short option's
// letter or for the ':' and '?' that getopt_long returns on errors.
enum LongOnly {
    kSort = 256,
    kFormat,
    kApparentSize,
    kDiskUsage,
    kHardLinksOnce,
    kExclude,
    kThreads,
    kMarkProblems,
    kLargest,
    kExport,
    kImport,
    kHelp,
    kVersion,
};

// With a null flag, getopt_long returns the last field. An option with a short twin carries its
// letter, so "--quiet" and "-q" reach the same case. The zero entry ends the table for getopt_long
// and for long_name's loop alike.
const option kLongOptions[] = {
    {"one-file-system", no_argument, nullptr, 'x'},
    {"sort", required_argument, nullptr, kSort},
    {"descending", no_argument, nullptr, 'r'},
    {"format", required_argument, nullptr, kFormat},
    {"apparent-size", no_argument, nullptr, kApparentSize},
    {"disk-usage", no_argument, nullptr, kDiskUsage},
    {"hard-links-once", no_argument, nullptr, kHardLinksOnce},
    {"exclude", required_argument, nullptr, kExclude},
    {"human-readable", no_argument, nullptr, 'h'},
    {"quiet", no_argument, nullptr, 'q'},
    {"threads", required_argument, nullptr, kThreads},
    {"mark-problems", no_argument, nullptr, kMarkProblems},
    {"largest", required_argument, nullptr, kLargest},
    {"export", required_argument, nullptr, kExport},
    {"import", required_argument, nullptr, kImport},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Far more threads than any disk can keep busy only cost memory.
constexpr long kMaxThreads = 1024;
// The files listed are held in memory until written.
constexpr long kMaxLargest = 1000000;

// Goes back from the value getopt_long reports to the spelling: 256 gives "--sort", 'h' gives
// "--human-readable". A value the table lacks is taken as a short option's character.
std::string long_name(int val) {
    for (const option* o = kLongOptions; o->name; ++o)
        if (o->val == val) return std::string("--") + o->name;
    return std::string("-") + static_cast<char>(val);
}

// An argument as the one line of a usage error shows it: a line break or a
// terminal's control sequence in it is written as \xNN.
std::string shown_argument(std::string_view argument) { return "'" + analysis::terminal_text(argument) + "'"; }

// The options parsed so far travel along in the copy, but only action and error mean anything in
// the result.
ReportOptions usage_error(ReportOptions o, std::string message) {
    o.action = ReportOptions::Action::UsageError;
    o.error = std::move(message);
    return o;
}

// What getopt_long found wrong; it prints nothing itself (opterr is 0).
std::string getopt_complaint(int result, const char* element) {
    const std::string text = element ? element : "";
    // optopt holds the option's value from the table here, so a closing "--sort" without a value
    // gives 256 and then "option '--sort' needs a value".
    if (result == ':') return "option " + shown_argument(long_name(optopt)) + " needs a value";
    if (text.rfind("--", 0) == 0) {
        const std::string name = text.substr(0, text.find('='));
        // glibc sets optopt to the table's value when a known long option got a value it does not
        // take, and to 0 when the name is unknown or ambiguous: "--quiet=1" ends here, "--bogus"
        // on the next line.
        if (optopt != 0) return "option " + shown_argument(name) + " takes no value";
        return "unknown or ambiguous option " + shown_argument(name);
    }
    // For a short option optopt is the character itself, so "-qz" is answered with 'z' alone, not
    // with the whole bundle.
    return "unknown option -- " + shown_argument(std::string(1, static_cast<char>(optopt)));
}

// A whole number from 1 to `most` written with digits alone, or 0.
long whole_number(const std::string& text, long most) {
    // strtol would skip leading blanks and accept a sign, so " 5" and "+5" have to be refused
    // before it runs.
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it; a value left from earlier would make a
    // good number look bad.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // With `most` 1024, "1024" is accepted, while "1025", "0" and "8x" (end stops at the x) all
    // give 0.
    return errno != 0 || n < 1 || n > most || *end != '\0' ? 0 : n;
}

}  // namespace

// A later option wins over an earlier one of the same kind, except that each --exclude adds a
// pattern. The combinations are checked only after the loop, so the order of the arguments does
// not matter to them.
ReportOptions parse_report_options(const std::vector<std::string>& args) {
    ReportOptions o;
    // getopt_long reorders argv; it gets copies of our own.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    // getopt_long skips element 0 as the program's name; without it the first real argument would
    // be lost.
    storage.push_back("larchfield-report");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings' own buffers, and optarg will too, so storage must be
    // complete by now and stay unchanged until the parse is over.
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    optind = 0;  // glibc: start afresh, also after an earlier parse
    opterr = 0;
    // Options that say nothing to a run with --export or --import, by name.
    std::string report_only, filesystem_only;
    for (;;) {
        const int before = optind;
        // The leading ':' makes a missing value come back as ':' instead of '?', which
        // getopt_complaint relies on. Operands are moved behind the options as the scan goes, so
        // at -1 they are what starts at optind.
        const int c = getopt_long(argc, argv.data(), ":xrhq", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'x': break;  // the count never leaves DIRECTORY's file system anyway
        case 'r': o.ascending = false; break;
        case 'h': o.human_readable = true; break;
        case 'q': o.quiet = true; break;
        // Only the last option of this kind is remembered, and the error names that one. -r, -h
        // and --sort do not set report_only: they pass with --export, where -h still shapes the
        // status line.
        case kMarkProblems:
            o.mark_problems = true;
            report_only = "--mark-problems";
            break;
        case kExport:
        case kImport: {
            const std::string v = optarg;
            // An empty name must be refused, as an empty export_file or import_file means that the
            // option was not given.
            if (v.empty())
                return usage_error(o, "option " + shown_argument(long_name(c)) +
                                          " needs a FILE ('-': the standard stream)");
            (c == kExport ? o.export_file : o.import_file) = v;
            break;
        }
        // All three flags are written anew, so a later --sort replaces an earlier one and by_name
        // loses its default of true.
        case kSort: {
            const std::string v = optarg;
            o.by_name = v == "name";
            o.by_size = v == "size";
            o.by_files = v == "files";
            if (!o.by_name && !o.by_size && !o.by_files)
                return usage_error(o, "unknown sort key " + shown_argument(v) + " (name, size or files)");
            break;
        }
        // report_only is set whatever the value, so even "--format=table", the default, is refused
        // with --export.
        case kFormat: {
            const std::string v = optarg;
            report_only = "--format";
            if (v == "table") o.format = ReportFormat::Table;
            else if (v == "csv") o.format = ReportFormat::Csv;
            else if (v == "json") o.format = ReportFormat::Json;
            else return usage_error(o, "unknown format " + shown_argument(v) + " (table, csv or json)");
            break;
        }
        case kApparentSize: o.count.disk_usage = false; break;
        case kDiskUsage: o.count.disk_usage = true; break;
        case kHardLinksOnce: o.count.hard_links_once = true; break;
        case kExclude: o.count.exclude.emplace_back(optarg); break;
        // Setting filesystem_only alone refuses --threads with --import but lets it pass with
        // --export, which does count.
        case kThreads: {
            const long n = whole_number(optarg, kMaxThreads);
            if (n < 1)
                return usage_error(o, "the number of threads must be from 1 to " + std::to_string(kMaxThreads) +
                                          ", not " + shown_argument(optarg));
            o.count.threads = static_cast<int>(n);
            filesystem_only = "--threads";
            break;
        }
        // The number is kept twice: o.largest makes print_report write the list instead of the
        // rows, and count.largest_files goes to the count. Neither --export nor --import can be
        // combined with it, hence both names.
        case kLargest: {
            const long n = whole_number(optarg, kMaxLargest);
            if (n < 1)
                return usage_error(o, "the number of files must be from 1 to " + std::to_string(kMaxLargest) +
                                          ", not " + shown_argument(optarg));
            o.largest = static_cast<std::size_t>(n);
            o.count.largest_files = o.largest;
            report_only = filesystem_only = "--largest";
            break;
        }
        // Ends the parse on the spot: "--help --bogus" shows the help, "--bogus --help" is a usage
        // error.
        case kHelp: o.action = ReportOptions::Action::Help; return o;
        case kVersion: o.action = ReportOptions::Action::Version; return o;
        default: {
            // A bad long option is the element just passed; a bad short one
            // may sit inside a bundle that is not passed yet.
            const int at = optind > before ? optind - 1 : before;
            // A lone "--bogus" leaves optind at 2, so at is 1. In "-q -zr" the z leaves optind at
            // 2, where it stood before the call, because the r is still to come, so at is 2.
            return usage_error(o, getopt_complaint(c, at < argc ? argv[at] : nullptr));
        }
        }
    }
    const bool importing = !o.import_file.empty();
    if (importing && !o.export_file.empty()) return usage_error(o, "--export and --import cannot be given together");
    // The export is the whole tree, not a report; a scan read back counts nothing here.
    if (!o.export_file.empty() && !report_only.empty())
        return usage_error(o, report_only + " shapes the report, which --export does not write");
    if (importing && !filesystem_only.empty())
        return usage_error(o, filesystem_only + " is for a count: --import reads FILE alone");
    const char* operand = importing ? "PATH" : "DIRECTORY";
    const int operands = argc - optind;
    if (operands > 1)
        return usage_error(o, std::string("only one ") + operand + " may be given, not also " +
                                  shown_argument(argv[optind + 1]));
    if (operands == 1) {
        o.directory = argv[optind];
        // With --import an empty directory stands for the scan's root, so an empty operand must
        // not slip through as if none had been given.
        if (o.directory.empty()) return usage_error(o, std::string("the ") + operand + " may not be empty");
    } else if (importing) {
        // Takes away the default ".", which would otherwise be passed on as the PATH; run_import's
        // message shows the empty path as "." again.
        o.directory.clear();  // the scan's root
    }
    return o;
}

}  // namespace report

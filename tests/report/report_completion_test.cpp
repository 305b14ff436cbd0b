// The bash completion, run by bash on the words of a command line.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace {

// What the completion offers for `words`, the last being the one completed.
std::vector<std::string> complete(const std::vector<std::string>& words, const std::string& cwd) {
    // The word after the script, "bash", becomes $0, so the completion's path is $1 and the shift
    // leaves just the command line's words in "$@". COMP_WORDS and COMP_CWORD are set here by
    // hand, as bash sets them when Tab is pressed: for larchfield-report --format = j, $# is 4 and
    // COMP_CWORD is 3, the index of j.
    std::vector<std::string> argv = {"/bin/bash",
                                     "--norc",
                                     "-c",
                                     "source \"$1\" || exit 9; shift; COMP_WORDS=(\"$@\"); "
                                     "COMP_CWORD=$(($# - 1)); _larchfield_report; "
                                     "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
                                     "bash",
                                     LARCH_COMPLETION};
    argv.insert(argv.end(), words.begin(), words.end());
    ProgramRun run;
    run.argv = argv;
    run.cwd = cwd;
    const ProgramResult r = run_program(run);
    // An ASSERT can't be used in a function that returns a value. A completion that could not be
    // sourced shows up here as status 9.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> offered;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) offered.push_back(line);
    // The expected lists are in byte order, so the order in which COMPREPLY was filled is not
    // checked.
    std::sort(offered.begin(), offered.end());
    return offered;
}

struct CompletionCase {
    std::vector<std::string> words;  // after the program's name
    std::vector<std::string> offered;
};
void PrintTo(const CompletionCase& c, std::ostream* os) {
    for (const auto& w : c.words) *os << '\'' << w << "' ";
}

}  // namespace

class ReportCompletion : public testing::TestWithParam<CompletionCase> {};

TEST_P(ReportCompletion, OffersTheOptionsTheirValuesAndDirectories) {
    TempTree t;
    // The word s matches sub1, sub2 and s_file, which tells an operand, offered directories alone,
    // from --import, offered files too.
    t.dir("sub1");
    t.dir("sub2");
    t.dir("-odd");
    t.file("s_file", 1);
    std::vector<std::string> words = {"larchfield-report"};
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    EXPECT_EQ(complete(words, t.root()), GetParam().offered);
}

// Bash splits words at =, so --format=j arrives as --format, = and j. With nothing typed after it,
// the = is itself the word completed and the three formats are offered. An empty last word is one
// not yet begun.
INSTANTIATE_TEST_SUITE_P(Words, ReportCompletion,
                         testing::Values(CompletionCase{{"--so"}, {"--sort="}},
                                         CompletionCase{{"--h"}, {"--hard-links-once", "--help", "--human-readable"}},
                                         CompletionCase{{"--di"}, {"--disk-usage"}},
                                         CompletionCase{{"--la"}, {"--largest="}},
                                         CompletionCase{{"--sort", ""}, {"files", "name", "size"}},
                                         CompletionCase{{"--format", "=", "j"}, {"json"}},
                                         CompletionCase{{"-r", "--format", "="}, {"csv", "json", "table"}},
                                         CompletionCase{{"--exclude", ""}, {}}, CompletionCase{{"s"}, {"sub1", "sub2"}},
                                         CompletionCase{{"-q", "su"}, {"sub1", "sub2"}},
                                         CompletionCase{{"--", "-"}, {"-odd"}},
                                         CompletionCase{{"--imp"}, {"--import="}},
                                         CompletionCase{{"--import", "s"}, {"s_file", "sub1", "sub2"}},
                                         CompletionCase{{"--export", "=", "s_"}, {"s_file"}}));

// larchfield-report as a script sees it: exit statuses, stdout and stderr.
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "report_host.h"
#include "support/temp_tree.h"

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result run_report(const std::string& args, const std::string& cwd = ".") {
    TempTree io;
    const std::string cmd = "cd '" + cwd + "' && '" LARCH_REPORT_BINARY "' " + args + " >'" + io.path("out") +
                            "' 2>'" + io.path("err") + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, io.read("out"), io.read("err")};
}

}  // namespace

TEST(ReportCli, CountsATreeAndSortsAsAsked) {
    TempTree t;
    t.file("small/f", 1024);
    t.file("big/f", 4096);
    t.file("own", 2048);
    const Result csv = run_report("--sort size --descending --format csv .", t.root());
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "Sub-Dir,Space Used (KB),Num of Files\n"
              "Total of all Dirs,7 KB,3\n"
              "big,4 KB,1\n"
              " <..Parent..>,2 KB,1\n"
              "small,1 KB,1\n");
    EXPECT_EQ(csv.err, "");
    const Result json = run_report("--format json .", t.root());
    EXPECT_NE(json.out.find("\"root\": \"" + t.root() + "\""), std::string::npos) << json.out;
}

struct BadDirCase {
    std::string make;  // what to put at the path
    std::string reason;
};
class ReportCliBadDirectory : public testing::TestWithParam<BadDirCase> {};

TEST_P(ReportCliBadDirectory, SaysWhyOnOneLineAndExitsOne) {
    TempTree t;
    if (GetParam().make == "file") t.file("x", 1);
    const Result r = run_report("'" + t.path("x") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "larchfield-report: cannot read directory '" + t.path("x") + "': " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReportCliBadDirectory, testing::Values(
    BadDirCase{"nothing", "No such file or directory"},
    BadDirCase{"file", "Not a directory"}));

TEST(ReportCli, BadUsageShowsTheUsageOnStderrAndExitsTwo) {
    for (const char* args : {"", "a b", "--sort age .", "--colour ."}) {
        const Result r = run_report(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_NE(r.err.find("Usage: larchfield-report"), std::string::npos) << args;
    }
}

TEST(ReportCli, HelpAndVersionGoToStdout) {
    const Result help = run_report("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\\udcNN"), std::string::npos) << "the help states the json escape";
    const Result version = run_report("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "larchfield-report 1.0\n");
}

TEST(ReportInterrupt, FirstInterruptStopsTheRunAndASecondEndsTheProgram) {
    ReportHost host("/", SortChoice{}, -1);
    ReportHost::InstallInterruptHandler();
    host.SetStopFlag(false);
    std::raise(SIGINT);
    EXPECT_TRUE(host.StopFlag());
    EXPECT_EXIT(std::raise(SIGINT), testing::KilledBySignal(SIGINT), "");
    host.SetStopFlag(false);
}

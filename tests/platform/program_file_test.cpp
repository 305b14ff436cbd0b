/*
 * Checks the names derived from a program's own path. The readme is the program's file name cut at
 * its first dot plus .txt, and the catalogue is always catalog.txt, both in the program's folder.
 * A table drives these two functions, and a separate test checks the split into folder and name.
 */
#include <gtest/gtest.h>

#include "platform/program_file.h"

struct ProgramFileCase {
    const char* program;
    const char* readme;
    const char* catalog;
};

class ProgramFilePaths : public testing::TestWithParam<ProgramFileCase> {};

TEST_P(ProgramFilePaths, ReadmeAndCatalogueSitBesideTheProgram) {
    const ProgramFileCase& c = GetParam();
    EXPECT_EQ(platform::readme_path(c.program), c.readme);
    EXPECT_EQ(platform::catalog_path(c.program), c.catalog);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramFilePaths,
    testing::Values(ProgramFileCase{"/opt/larch/larchfield", "/opt/larch/larchfield.txt", "/opt/larch/catalog.txt"},
                    ProgramFileCase{"/opt/larch/larchfield.bin.old", "/opt/larch/larchfield.txt",
                                    "/opt/larch/catalog.txt"},
                    // Only the file name is cut at its first dot, never a folder.
                    ProgramFileCase{"/opt/lar.ch/larchfield", "/opt/lar.ch/larchfield.txt", "/opt/lar.ch/catalog.txt"},
                    ProgramFileCase{"/opt/v1.0/Larch.Field.EXE", "/opt/v1.0/Larch.txt", "/opt/v1.0/catalog.txt"},
                    ProgramFileCase{"/my tools/larch field", "/my tools/larch field.txt", "/my tools/catalog.txt"},
                    ProgramFileCase{"larchfield", "larchfield.txt", "catalog.txt"}));

// The folder keeps its slash, so the two parts joined give the input back. A bare name has an
// empty folder, not "./".
TEST(ProgramFile, SplitsAtTheLastSlash) {
    EXPECT_EQ(platform::directory_part("/a.b/c/prog.x"), "/a.b/c/");
    EXPECT_EQ(platform::file_name_part("/a.b/c/prog.x"), "prog.x");
    EXPECT_EQ(platform::directory_part("prog"), "");
    EXPECT_EQ(platform::file_name_part("prog"), "prog");
}

#include "listing/parse_listing_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortling {
namespace {

// Pads a name to the listing's twelve-character field.
std::string padded(std::string name) {
  // Taking the larger of the two sizes keeps resize from cutting a name longer than twelve
  // characters.
  name.resize(std::max<std::size_t>(name.size(), 12), ' ');
  return name;
}

// For a name of twelve characters or more, field and name come out the same.
ListingEntry entry(const std::string& name) { return ListingEntry{padded(name), name}; }

struct Case {
  const char* label;
  std::string line;
  std::vector<ListingEntry> expected;
};

// Failures name the case and show its line escaped.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.label << ": " << testing::PrintToString(c.line);
}

class ParseListingLineTest : public testing::TestWithParam<Case> {};

// Comparing whole vectors also checks the order and catches an extra or repeated entry.
TEST_P(ParseListingLineTest, YieldsTheEntriesInLineOrder) {
  EXPECT_EQ(parseListingLine(GetParam().line), GetParam().expected);
}

const std::string kTab = "\t";

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseListingLineTest,
    testing::Values(
        Case{"empty", "", {}}, Case{"header", " Volume in drive C has no label", {}},
        Case{"space first, whatever follows", " GAME1.N64   \tGAME2.N64   ", {}},
        Case{"five entries",
             padded("A.N64") + kTab + padded("B.N64") + kTab + padded("C.N64") + kTab +
                 padded("D.N64") + kTab + padded("E.N64"),
             {entry("A.N64"), entry("B.N64"), entry("C.N64"), entry("D.N64"), entry("E.N64")}},
        Case{"directories and own files dropped",
             padded("GAME1.N64") + kTab + padded("[SAVES]") + kTab + padded("OUT.DAT") + kTab +
                 padded("GAME2.V64") + kTab + padded("VORTLING.LOG"),
             {entry("GAME1.N64"), entry("GAME2.V64")}},
        Case{"executable dropped",
             padded("VORTLING.EXE") + kTab + padded("X.N64"),
             {entry("X.N64")}},
        Case{"own names in lower case kept",
             padded("out.dat") + kTab + padded("vortling.exe") + kTab + padded("vortling.log"),
             {entry("out.dat"), entry("vortling.exe"), entry("vortling.log")}},
        Case{"directory first", padded("[A]") + kTab + padded("B.N64"), {entry("B.N64")}},
        Case{"directory last", padded("B.N64") + kTab + padded("[A]"), {entry("B.N64")}},
        Case{"twelve characters then TAB",
             "ABCDEFGH.N64\tX",
             {{"ABCDEFGH.N64", "ABCDEFGH.N64"}, {"X           ", "X"}}},
        Case{"eight characters keep four spaces in field",
             "GAME.N64    ",
             {{"GAME.N64    ", "GAME.N64"}}},
        Case{"unpadded short name", "GAME.N64", {{"GAME.N64    ", "GAME.N64"}}},
        Case{"space after the line's last TAB", padded("A.N64") + kTab + "    ", {entry("A.N64")}},
        Case{"TAB ending the line", padded("A.N64") + kTab, {entry("A.N64")}},
        Case{"fewer than four TABs hands each entry on once",
             padded("A.N64") + kTab + padded("B.N64"),
             {entry("A.N64"), entry("B.N64")}},
        Case{"long names with spaces",
             "Super Mario 64 (USA).n64\tPok\xc3\xa9mon Stadium (E).n64   \tZ.n64",
             {{"Super Mario 64 (USA).n64", "Super Mario 64 (USA).n64"},
              {"Pok\xc3\xa9mon Stadium (E).n64", "Pok\xc3\xa9mon Stadium (E).n64"},
              entry("Z.n64")}},
        Case{"a name of thirteen characters is not cut", "ABCDEFGHI.N64", {entry("ABCDEFGHI.N64")}},
        Case{"no more than five entries",
             "A\tB\tC\tD\tE\tF",
             {entry("A"), entry("B"), entry("C"), entry("D"), entry("E")}},
        Case{"own name as part of a longer name kept", "OUT.DAT.N64", {entry("OUT.DAT.N64")}},
        // A subdirectory begins with "[" and ends with "]"; a name that only
        // begins with "[" is a file.
        Case{"file name beginning with a bracket",
             "[BIOS] 64DD IPL (Japan).n64\t" + padded("[SAVES]") + kTab + padded("[!].n64"),
             {entry("[BIOS] 64DD IPL (Japan).n64"), entry("[!].n64")}},
        Case{"bracketed name with spaces is a subdirectory",
             padded("[MY SAVES]") + kTab + padded("A.N64"),
             {entry("A.N64")}},
        Case{"lone brackets",
             padded("[") + kTab + padded("]") + kTab + padded("[]"),
             {entry("["), entry("]")}},
        Case{"closing bracket alone at the end is a file", padded("SAVES]"), {entry("SAVES]")}}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      for (char c : std::string(info.param.label))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace

// A failed comparison shows each entry's field and name.
void PrintTo(const ListingEntry& entry, std::ostream* out) {
  *out << "{" << testing::PrintToString(entry.field) << ", " << testing::PrintToString(entry.name)
       << "}";
}

}  // namespace vortling

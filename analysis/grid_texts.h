// The result grid's own texts, exactly as the window shows them.
#pragma once

namespace analysis {

// The grid's fixed texts: its titles row, the totals row's name, the row of
// the files directly in the root, and what fills a row a stop cut short.
inline constexpr const char* kNameTitle = "Sub-Dir";
inline constexpr const char* kSizeTitle = "Space Used (KB)";
inline constexpr const char* kFileCountTitle = "Num of Files";
inline constexpr const char* kTotalRowName = "Total of all Dirs";
inline constexpr const char* kParentRowName = " <..Parent..>";
inline constexpr const char* kAbortedText = "*** Aborted !!";

}  // namespace analysis

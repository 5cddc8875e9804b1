#pragma once
// User-facing texts of the search tool, spelled as users of the tool know them.

namespace diffscan::texts {

inline constexpr char kTitle[] = "diffscan";

inline constexpr char kAddCompareFiles[] = "Please add File 1 and File 2";
inline constexpr char kSelectDataSize[] = "Please select data size";
inline constexpr char kSelectDataSizeValue[] = "Please select Data Size";
inline constexpr char kSelectSearchMode[] = "Please select New Search or Continue Search";
inline constexpr char kNullTargetSetFirstSearch[] = "Null target set, please select new search in the 1st search";
inline constexpr char kFilesIdentical[] = "The Files are identical";
inline constexpr char kNoTargetFound[] = "No target found, please start a new search";
inline constexpr char kAddValueFile[] = "Please add Value Search File for search";
inline constexpr char kEnterSearchValue[] = "Please enter the Search value";
inline constexpr char kInvalidSearchValue[] = "Invilid Search Value, input again";
inline constexpr char kSearchValueTooLarge[] = "Invalid Search Value, too large";
inline constexpr char kNullTargetSet[] = "Null target set";
inline constexpr char kAddDummyFiles[] = "Please add Dummy File 1 and Dummy File 2";
inline constexpr char kEnterTargetAddress[] = "Please enter Target Address";
inline constexpr char kInvalidTargetHistory[] = "Invilid Target History, input again";
inline constexpr char kTargetAddressTooLarge[] = "Invalid Target Address, too large";
inline constexpr char kSelectAction[] = "Please select an Action";
inline constexpr char kMoreThan5000[] = "More then 5000 data, and only 5000 data is displayed";

}  // namespace diffscan::texts

#pragma once

// The main window's mode changes as data: for each change, what every
// control it touches becomes. Form1::changeMode applies one column; a
// control whose entry is Keep (or a null text) stays as it was, which is how
// a change that depends on the Batch box leaves the other mode's controls
// alone. Controls are named by the design's names, their object names.
namespace form1_modes {

enum Change {
    BatchOn,         // Check1 ticked
    BatchOff,        // Check1 cleared
    DirectorySearch, // Search > Directory
    TreeSearch,      // Search > Tree
    CancelInBatch,   // Cancel in a search, Batch ticked
    CancelSingle,    // Cancel in a search, Batch cleared
    RestoreInBatch,  // after a search's result, Batch ticked
    RestoreSingle,   // after a search's result, Batch cleared
    changeCount
};

enum State : char {
    K, // keep
    S, // show
    H, // hide
    C  // check
};

struct ControlStates
{
    const char *control;
    State state[changeCount];
};

// Which controls show, column by column in the order of Change.
constexpr ControlStates visibility[] = {
    // clang-format off
    //                BatchOn  Off  Dir  Tree  CancelB  CancelS  RestoreB  RestoreS
    {"txtNew",      {K,       K,   H,   H,    S,       S,       S,        S}},
    {"Label3",      {K,       K,   H,   H,    S,       S,       S,        S}},
    {"txtDisplay",  {K,       K,   H,   H,    S,       S,       S,        S}},
    {"Check1",      {K,       K,   H,   H,    S,       S,       S,        S}},
    {"Label4",      {K,       K,   K,   K,    S,       S,       S,        S}},
    {"lblDir",      {S,       H,   S,   S,    S,       H,       S,        H}},
    {"lblTree",     {S,       H,   S,   S,    S,       H,       S,        H}},
    {"optDir",      {S,       H,   H,   H,    S,       K,       S,        H}},
    {"optTree",     {S,       H,   H,   H,    S,       K,       S,        H}},
    {"optCont",     {K,       K,   S,   S,    H,       H,       H,        H}},
    {"optNCont",    {K,       K,   S,   S,    H,       H,       H,        H}},
    {"chkCase",     {K,       K,   S,   S,    H,       H,       H,        H}},
    // A search has no case to keep.
    {"chkKeepCase", {K,       K,   H,   H,    S,       S,       S,        S}},
    // After a search's result the pattern box stays hidden even in Batch.
    {"txtExt",      {S,       H,   S,   S,    S,       H,       H,        H}},
    {"lblExt",      {S,       H,   S,   S,    S,       H,       H,        H}},
    {"lstSelected", {H,       S,   S,   S,    H,       K,       H,        K}},
    {"Label1",      {H,       S,   K,   K,    K,       K,       K,        K}},
    {"lblCounter",  {H,       S,   K,   K,    K,       K,       K,        K}},
    // clang-format on
};

// Which option buttons and boxes a change ticks.
constexpr ControlStates ticks[] = {
    // clang-format off
    //                BatchOn  Off  Dir  Tree  CancelB  CancelS  RestoreB  RestoreS
    {"optDir",      {C,       K,   K,   K,    K,       K,       K,        K}},
    {"optCont",     {K,       K,   C,   C,    K,       K,       K,        K}},
    {"chkCase",     {K,       K,   C,   C,    K,       K,       K,        K}},
    // clang-format on
};

struct ControlTexts
{
    const char *control;
    const char *text[changeCount]; // null: keep
};

// The window's title for each change (a Form1::tr source text).
constexpr const char *titles[changeCount] = {
    "Orvane Multi-Replacement Utility",
    "Orvane Multi-Replacement Utility",
    "Directory Search ...",
    "Tree Search ...",
    "Orvane Multi-Replacement Utility",
    "Orvane Multi-Replacement Utility",
    "Orvane Multi-Replacement Utility",
    "Orvane Multi-Replacement Utility",
};

// The captions each change sets (Form1::tr source texts).
constexpr ControlTexts captions[] = {
    // clang-format off
    {"cmdReplace", {nullptr, nullptr, "Directory Sea&rch", "Tree Sea&rch",
                    "&Replace", "&Replace", "&Replace", "&Replace"}},
    {"cmdExit",    {nullptr, nullptr, "&Cancel", "&Cancel", "E&xit", "E&xit", "E&xit", "E&xit"}},
    {"Label2",     {nullptr, nullptr, "Search:", "Search:",
                    "Replace", "Replace", "Replace", "Replace"}},
    {"Label4",     {nullptr, nullptr, "Containing", "Containing",
                    "Batch Process", "Batch Process", "Batch Process", "Batch Process"}},
    {"lblDir",     {"Directory - wide", nullptr, "Not Containing", "Not Containing",
                    "Directory - wide", nullptr, "Directory - wide", "Directory - wide"}},
    {"lblTree",    {"Tree - wide", nullptr, "Case Sensitive", "Case Sensitive",
                    "Tree - wide", nullptr, "Tree - wide", "Tree - wide"}},
    // clang-format on
};

// The outer height in twips; 0 keeps it.
constexpr int heights[changeCount] = {0, 0, 4020, 4020, 6675, 6675, 6675, 6675};

// What the file list shows: every file, web pages, or what txtExt holds.
enum Pattern : char { AllFiles, WebPages, Typed };
constexpr Pattern patterns[changeCount] = {WebPages, AllFiles, Typed,    Typed,
                                           AllFiles, AllFiles, AllFiles, AllFiles};

// The Find menu: kept, turned off, or turned on when the display holds text.
enum FindMenu : char { KeepFind, FindOff, FindWhenText };
constexpr FindMenu findMenu[changeCount] = {KeepFind,     KeepFind,     FindOff,  FindOff,
                                            FindWhenText, FindWhenText, KeepFind, KeepFind};

// Whether the change empties the display.
constexpr bool clearsDisplay[changeCount] = {true, true, false, false, false, false, false, false};

} // namespace form1_modes

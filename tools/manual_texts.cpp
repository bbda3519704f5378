/*
 * Builds the Manual message of each tool window from fixed text, with paragraphs parted by a blank
 * line made of two CR LF breaks. Each function returns a new QString and keeps no state.
 */
#include "tools/manual_texts.h"

// The wording, its slips included, is what users of earlier versions know;
// it is kept as it always read.

namespace {
// CR LF is the line break the tool windows' messages use.
const QString lineBreak = QStringLiteral("\r\n");
const QString blankLine = lineBreak + lineBreak;
} // namespace

QString mainManualText()
{
    // The main window's text has four paragraphs, and its third starts with a space.
    return QStringLiteral("Select a file and double click on it to put it in the list of files you "
                          "want to work on. To remove a file from the selection list, double "
                          "click on in.") +
           blankLine +
           QStringLiteral("To display a file, when it is in the selection list box, click on it "
                          "and hit the Enter key. Now you can use the 'Find' menu option of find "
                          "a specific string in the displayed text") +
           blankLine +
           QStringLiteral(" You can do text replacement through an entire directory for a "
                          "specific file type by checking 'Batch Process' and 'Directory-wide' "
                          "replacement.") +
           blankLine +
           QStringLiteral("Text can be replaced in all files of current directory and in all "
                          "files of all its subdirectories by checking 'Batch Process ' and ' "
                          "Tree-wide'");
}

QString pagelistManualText()
{
    // Two paragraphs make up the page list text.
    return QStringLiteral("This program allows you to select a directory, and using a file "
                          "pattern filter create an HTML formatted web page containing all files "
                          "found with the file pattern you specified.") +
           blankLine + QStringLiteral("The list will be links to all current files.");
}

QString tracewiseManualText()
{
    // The Tracewise text puts single breaks under its warning heading and blank lines between its
    // other parts, and the escaped quotes show around the word map.
    return QStringLiteral("This program will find all links that each file contain") + lineBreak +
           QStringLiteral("You can\" map \"a directory or a directory and all its "
                          "subdirectories") +
           blankLine + QStringLiteral("Warning !") + lineBreak +
           QStringLiteral("     Only <a href and <A HREF tags are searched for !!") + lineBreak +
           QStringLiteral("     Other tags such as: <A href, <a Href are not recognized !") +
           blankLine +
           QStringLiteral("You can save your 'mapped' results into a separate text file for "
                          "future reference.") +
           blankLine +
           QStringLiteral("Select 'Search' menu option to find a specific link or file in the "
                          "display box.");
}

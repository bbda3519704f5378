/*
 * Builds the program's dialogs on Qt's standard boxes: message and question boxes with plain-text
 * bodies, a one-line text prompt, and open and save file dialogs. The file dialogs take their
 * filters from a string of description and pattern pairs separated by '|'. The starting directory
 * goes through pathFromText and dialogStartDirectory, which backs off to the nearest ancestor
 * whose bytes decode as UTF-8. The answer goes through chosenPathBytes and then pathText;
 * chosenPathBytes can map an answer that contains U+FFFD back to the bytes of the real entry. Each
 * dialog is modal and built on the stack for one call, so the methods share no state.
 */
#include "platform/ui/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>

#include "platform/ui/codec.h"

#include <filesystem>
#include <system_error>

namespace platform {

void QtDialogs::message(QWidget *parent, const QString &text, int style, const QString &title,
                        const QString &details)
{
    QMessageBox box(parent);
    // An empty title is replaced by the application's display name.
    box.setWindowTitle(title.isEmpty() ? QApplication::applicationDisplayName() : title);
    // File names and tags such as "<a href" must never be taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Any style other than Stop, Exclamation and Information gets no icon.
    switch (style) {
    case Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    case Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Information:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    // The details part is always plain text.
    if (!details.isEmpty())
        box.setDetailedText(details);
    // exec runs a local event loop and returns only when the box is closed; its result is not
    // needed because Ok is the only button.
    box.exec();
}

bool QtDialogs::question(QWidget *parent, const QString &text, const QString &title,
                         const QString &accept, const QString &reject)
{
    QMessageBox box(parent);
    box.setWindowTitle(title.isEmpty() ? QApplication::applicationDisplayName() : title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    // These buttons carry the caller's captions. Their roles make Enter pick accept, which is also
    // the default, while Escape or closing the window picks reject.
    QPushButton *acceptButton = box.addButton(accept, QMessageBox::AcceptRole);
    QPushButton *rejectButton = box.addButton(reject, QMessageBox::RejectRole);
    box.setDefaultButton(acceptButton);
    box.setEscapeButton(rejectButton);
    box.exec();
    // Escape or the title bar's close button counts as a click on the escape button, so anything
    // but the accept button gives false.
    return box.clickedButton() == acceptButton;
}

QString QtDialogs::inputBox(QWidget *parent, const QString &prompt, const QString &title)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    // Cancel gives a null string even if text was typed, so callers treat cancel and empty input
    // alike.
    return ok ? text : QString();
}

QStringList nameFilters(const QString &filters)
{
    // For example, "HTML files (*.htm)|*.htm|All files|*.*" splits into four parts. The pair at 0
    // and 1 is kept as it is because it has parentheses; the pair at 2 and 3 becomes "All files
    // (*.*)". A last part without a partner is dropped by the i + 1 test, and an empty string
    // yields no filters.
    const QStringList parts = filters.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt shows the patterns in parentheses itself when they are missing.
        const QString &description = parts[i];
        result.append(description.contains(QLatin1Char('('))
                          ? description
                          : description + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')'));
    }
    return result;
}

QString QtDialogs::saveFileName(QWidget *parent, const QString &initialDir, const QString &filters,
                                int chosenFilter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Setting this option to false keeps Qt's confirmation when the chosen file already exists.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setDirectory(dialogStartDirectory(pathFromText(initialDir)));
    const QStringList list = nameFilters(filters);
    dialog.setNameFilters(list);
    // An index out of range, negative ones included, leaves the filter that Qt selects itself.
    if (chosenFilter >= 0 && chosenFilter < list.size())
        dialog.selectNameFilter(list[chosenFilter]);
    // Cancel, or an accepted dialog with no file, gives a null string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // Only the first selected file is used. AnyFile lets the user type a name that does not exist
    // yet; chosenPathBytes returns such a name unchanged unless it holds U+FFFD.
    return pathText(chosenPathBytes(dialog.selectedFiles().constFirst()));
}

QString QtDialogs::openFileName(QWidget *parent, const QString &initialDir, const QString &filters)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Limits the answer to a single file that already exists.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(dialogStartDirectory(pathFromText(initialDir)));
    dialog.setNameFilters(nameFilters(filters));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return pathText(chosenPathBytes(dialog.selectedFiles().constFirst()));
}

QString dialogStartDirectory(const std::string &directory)
{
    std::string start = directory;
    // The root's name is "/", always UTF-8.
    while (start.size() > 1) {
        // A new decoder on each pass keeps an error from the longer path out of the test of its
        // parent.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text =
            utf8.decode(QByteArrayView(start.data(), static_cast<qsizetype>(start.size())));
        if (!utf8.hasError())
            return text;
        // Drops the last component. For example, /home/a/B/c with B not valid UTF-8 is tried as
        // /home/a/B and then as /home/a, which decodes. A relative name reaches the empty string
        // and so falls back to the root.
        start = std::filesystem::path(start).parent_path().native();
    }
    // Reached for an empty or root input, or when every ancestor below the root fails to decode.
    return QStringLiteral("/");
}

std::string chosenPathBytes(const QString &chosen)
{
    // The answer's own UTF-8 is kept when it has no U+FFFD, or when it names an existing entry.
    // symlink_status makes a dangling link count as existing.
    std::string literal = pathFromText(chosen);
    std::error_code error;
    if (!chosen.contains(QChar::ReplacementCharacter) ||
        std::filesystem::exists(std::filesystem::symlink_status(literal, error)))
        return literal;
    const std::filesystem::path path(literal);
    const QString name = QString::fromStdString(path.filename().native());
    std::string found;
    int matches = 0;
    // Scans the parent directory for entries whose bytes, decoded as Qt decodes them, match the
    // answer's last component. If the directory cannot be opened, error is set and the loop never
    // runs.
    for (std::filesystem::directory_iterator entry(path.parent_path(), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string bytes = entry->path().filename().native();
        if (QString::fromStdString(bytes) == name) {
            found = entry->path().native();
            ++matches;
        }
    }
    // Exactly one match is taken as the user's choice. No match, or two names that differ only in
    // their undecodable bytes, leaves the answer's own UTF-8.
    return matches == 1 ? found : literal;
}

void QtDialogs::endProcess()
{
    // Makes the main event loop's exec return 0 once control gets back to it; this call itself
    // returns at once.
    QCoreApplication::exit(0);
}

} // namespace platform

/*
 * Turns a filter string of alternating descriptions and patterns into QFileDialog name filters,
 * and runs a QFileDialog set up from TExtOpenDialog's public fields (Options, Filter, FilterIndex,
 * InitialDir, Title, DefaultExt, FileName), with save or open mode taken from IsSaveDialog. During
 * Execute, a filter change can update the default suffix, and OnDialogMessage can see or swallow
 * each dialog event. When the dialog is accepted, Execute stores absolute paths in files_, writes
 * back FilterIndex and FileName, and appends each file to a size-bounded history list. The folders
 * of that list become the dialog's recent places on the next run. SelectFile wraps all this for
 * one file and falls back to the main window as owner.
 */
#include "app/ExtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>

#include <algorithm>
#include <memory>

#include "util/QtText.h"
#include "util/kivUtil.h"

namespace {

// Bounds for SetHistoryListSize; a minimum of 1 means TrimHistory never empties the list right
// after a file is added.
constexpr int kMinHistorySize = 1;
constexpr int kMaxHistorySize = 1000;

using kivUtil::Q;

QStringList SplitBars(const std::string& filter)
{
    // Parts alternate description and patterns: "Images|*.jpg;*.png" gives two parts, which
    // NameFiltersOf pairs up.
    return filter.empty() ? QStringList() : Q(filter).split('|');
}

// "*.jpg" gives "jpg"; patterns without a plain extension give "".
QString ExtensionOfPattern(const QString& pattern)
{
    // Only a "*.ext" form can name a suffix; "photo.*" or "*" give an empty result.
    if (!pattern.startsWith("*."))
        return {};
    const QString extension = pattern.mid(2);
    // Wildcards, brackets or a second dot, as in "*.tar.gz", mean there is no single suffix, so
    // the result is empty.
    const bool plain = !extension.isEmpty() && !extension.contains('*') && !extension.contains('?') &&
                       !extension.contains('.') && !extension.contains('[');
    return plain ? extension : QString();
}

// The patterns of a QFileDialog name filter: the text in its last
// parentheses, or the whole filter when it has none.
QStringList PatternsOfNameFilter(const QString& nameFilter)
{
    // For "Images (*.jpg *.png)" the "(" is at 7 and the length is 20, so mid(8, 11) yields "*.jpg
    // *.png" without either parenthesis.
    const qsizetype open = nameFilter.lastIndexOf('(');
    const QString patterns = open >= 0 && nameFilter.endsWith(')')
        ? nameFilter.mid(open + 1, nameFilter.size() - open - 2)
        : nameFilter;
    return patterns.split(' ', Qt::SkipEmptyParts);
}

// Lets a handler see, and keep from the dialog, every event of its window.
class DialogMessageHook : public QObject {
public:
    DialogMessageHook(QObject* sender, std::function<void(QObject*, QEvent*, bool&)> handler)
        : sender_(sender), handler_(std::move(handler))
    {
    }

protected:
    // The watched object is ignored and sender_ is passed instead; returning the handler's flag as
    // true stops the event before the dialog sees it.
    bool eventFilter(QObject*, QEvent* event) override
    {
        bool handled = false;
        handler_(sender_, event, handled);
        return handled;
    }

private:
    // The TExtOpenDialog that the handler receives as sender, not the watched QFileDialog.
    QObject* sender_;
    std::function<void(QObject*, QEvent*, bool&)> handler_;
};

// An open dialog without ofFileMustExist lets the user type the name of a file that does not
// exist.
QFileDialog::FileMode FileModeFor(bool save, TOpenOptions options)
{
    if (save)
        return QFileDialog::AnyFile;
    if (options & ofAllowMultiSelect)
        return QFileDialog::ExistingFiles;
    return options & ofFileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile;
}

QFileDialog::Options DialogOptionsFor(bool save, TOpenOptions options)
{
    QFileDialog::Options result;
    // Qt confirms overwrites by default, so a save dialog turns the prompt off unless
    // ofOverwritePrompt asks for it.
    if (save && !(options & ofOverwritePrompt))
        result |= QFileDialog::DontConfirmOverwrite;
    if (options & ofOldStyleDialog)
        result |= QFileDialog::DontUseNativeDialog;
    if (options & ofNoDereferenceLinks)
        result |= QFileDialog::DontResolveSymlinks;
    return result;
}

// The folders of the chosen files, most recent last, each once: the
// dialog's list of recent places.
QStringList HistoryFolders(const std::vector<std::string>& files)
{
    QStringList folders;
    for (const auto& file : files) {
        // Removing before appending moves a repeated folder to the end: files a/x, b/y, a/z give
        // the folders b, a.
        const QString folder = QFileInfo(Q(file)).absolutePath();
        folders.removeAll(folder);
        folders.append(folder);
    }
    return folders;
}

QWidget* ApplicationMainWindow()
{
    // The first top-level QMainWindow; null when there is none, which leaves the dialog without a
    // parent.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

}  // namespace

// Each even part is a description and the next part its ";"-separated patterns.
// "Images|*.jpg;*.png" gives "Images (*.jpg *.png)", and a description that already ends with that
// parenthesis is kept as it is. An empty description gives just the patterns. A last description
// with no patterns after it becomes a filter of its own.
QStringList NameFiltersOf(const std::string& filter)
{
    const QStringList parts = SplitBars(filter);
    QStringList nameFilters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        if (i + 1 >= parts.size()) {
            if (!description.isEmpty())
                nameFilters.append(description);
            break;
        }
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        patterns = patterns.simplified();
        const QString inParentheses = "(" + patterns + ")";
        if (description.isEmpty())
            nameFilters.append(patterns);
        else if (description.endsWith(inParentheses))
            nameFilters.append(description);
        else
            nameFilters.append(description + " " + inParentheses);
    }
    return nameFilters;
}

TExtOpenDialog::TExtOpenDialog(QObject* owner) : QObject(owner) {}

TExtOpenDialog::~TExtOpenDialog() = default;

void TExtOpenDialog::SetHistoryList(const std::vector<std::string>& list)
{
    historyList_ = list;
    TrimHistory();
}

void TExtOpenDialog::SetHistoryListSize(int size)
{
    // Out-of-range sizes are clamped, so 0 becomes 1 and 5000 becomes 1000, and the list is
    // trimmed at once.
    historyListSize_ = std::clamp(size, kMinHistorySize, kMaxHistorySize);
    TrimHistory();
}

// A template id and a template name exclude each other: setting one clears the other.
void TExtOpenDialog::SetTemplateInt(std::int16_t id)
{
    templateInt_ = id;
    templateString_.clear();
}

void TExtOpenDialog::SetTemplateString(const std::string& name)
{
    templateString_ = name;
    templateInt_ = 0;
}

void TExtOpenDialog::TrimHistory()
{
    // Drops the oldest entries from the front; a list of 5 with a limit of 3 loses its first 2.
    const auto excess = static_cast<std::ptrdiff_t>(historyList_.size()) - historyListSize_;
    if (excess > 0)
        historyList_.erase(historyList_.begin(), historyList_.begin() + excess);
}

void TExtOpenDialog::AddToHistory(const std::string& file)
{
    // Removes an earlier copy so that each file appears once, with the newest last.
    historyList_.erase(std::remove(historyList_.begin(), historyList_.end(), file), historyList_.end());
    historyList_.push_back(file);
    TrimHistory();
}

bool TExtOpenDialog::Execute()
{
    const bool save = IsSaveDialog();
    // The owner becomes the parent only when it is a widget; otherwise the dialog has no parent.
    QFileDialog dialog(qobject_cast<QWidget*>(parent()));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(FileModeFor(save, Options));
    dialog.setOptions(DialogOptionsFor(save, Options));
    dialog.setSizeGripEnabled(Options & ofEnableSizing);

    const QStringList nameFilters = NameFiltersOf(Filter);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        // FilterIndex is 1-based; a value out of range leaves Qt's default filter selected.
        if (FilterIndex >= 1 && FilterIndex <= nameFilters.size())
            dialog.selectNameFilter(nameFilters[FilterIndex - 1]);
    }
    if (!InitialDir.empty())
        dialog.setDirectory(Q(InitialDir));
    if (!Title.empty())
        dialog.setWindowTitle(Q(Title));
    // Set even when DefaultExt is empty, which clears any suffix.
    dialog.setDefaultSuffix(Q(DefaultExt));
    if (!FileName.empty())
        dialog.selectFile(Q(FileName));
    if (!historyList_.empty())
        dialog.setHistory(HistoryFolders(historyList_));
    if (DynamicChangeDefaultExt) {
        // The lambda captures the local dialog by reference, which is valid because it only runs
        // during exec() below. The first pattern of the chosen filter also sets DefaultExt, so a
        // later Execute starts from that suffix.
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [this, &dialog](const QString& nameFilter) {
            const QStringList patterns = PatternsOfNameFilter(nameFilter);
            const QString extension = patterns.isEmpty() ? QString() : ExtensionOfPattern(patterns.front());
            if (!extension.isEmpty()) {
                DefaultExt = extension.toStdString();
                dialog.setDefaultSuffix(extension);
            }
        });
    }
    // The hook outlives exec() and is removed from the dialog before it is destroyed.
    std::unique_ptr<DialogMessageHook> hook;
    if (OnDialogMessage) {
        hook = std::make_unique<DialogMessageHook>(this, OnDialogMessage);
        dialog.installEventFilter(hook.get());
    }

    // Cleared before exec() so that a cancelled run leaves Files() empty.
    files_.clear();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (hook)
        dialog.removeEventFilter(hook.get());
    QStringList chosen = accepted ? dialog.selectedFiles() : QStringList();
    if (chosen.isEmpty())
        return false;
    // One file unless several were allowed: the one the dialog itself checked.
    if (!(Options & ofAllowMultiSelect))
        chosen = chosen.mid(0, 1);

    // Maps the chosen filter back to its 1-based position; a filter not in the list leaves
    // FilterIndex unchanged.
    if (const qsizetype picked = nameFilters.indexOf(dialog.selectedNameFilter()); picked >= 0)
        FilterIndex = static_cast<int>(picked) + 1;
    for (const QString& file : chosen)
        files_.push_back(QFileInfo(file).absoluteFilePath().toStdString());
    // files_ cannot be empty here, because chosen was checked to be non-empty.
    FileName = files_.front();
    for (const auto& file : files_)
        AddToHistory(file);
    return true;
}

namespace kivUtil {

std::string SelectFile(const std::string& defaultExt, const std::string& filter, const std::string& proposedName,
                       bool save, const std::string& title, QWidget* owner, const std::string& initialDir)
{
    // Without an owner, the main window parents the dialog.
    QObject* dialogOwner = owner ? owner : ApplicationMainWindow();
    const std::unique_ptr<TExtOpenDialog> dialog =
        save ? std::make_unique<TExtSaveDialog>(dialogOwner) : std::make_unique<TExtOpenDialog>(dialogOwner);
    dialog->DefaultExt = defaultExt;
    dialog->FileName = CleanDialogFileName(proposedName);
    dialog->Filter = filter;
    dialog->Title = title;
    if (!initialDir.empty())
        dialog->InitialDir = initialDir;
    // Adds to the existing Options: a save dialog asks before overwriting, and an open dialog
    // requires an existing file.
    dialog->Options |= save ? ofOverwritePrompt : ofFileMustExist;
    // An empty string when the user cancels.
    return dialog->Execute() ? dialog->Files().front() : std::string();
}

}  // namespace kivUtil

/*
 * Rereads the listed rows of photos that changed on disk and brings an edit of the selected photo
 * up to date. Follow maps each row's full path to its row and hands every match to Reread. Reread
 * refreshes the row and reports whether its photo texts changed. Only when they did and the row is
 * selected does UpdateEdit or ShowSelectedItem run.
 */
#include "app/window/PhotoChanges.h"

#include <QLineEdit>
#include <QTreeWidget>
#include <array>
#include <unordered_map>

#include "app/window/Frmmainmodule.h"
#include "catalogue/DateTimeValue.h"
#include "localisation/Kivlocal.h"
#include "util/kivUtil.h"

namespace {

// The row's texts that come from its photo: description, comment, date, artist.
std::array<QString, 4> ShownTexts(const QTreeWidgetItem* row)
{
    // Column 0, the caption, is left out, so a row whose only change is its caption does not count
    // as changed.
    return {row->text(1), row->text(2), row->text(3), row->text(4)};
}

QTreeWidgetItem* SelectedRow(const QTreeWidget* list)
{
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

}  // namespace

bool TPhotoChanges::Follow(const std::vector<std::string>& photos)
{
    std::unordered_map<std::string, QTreeWidgetItem*> rows;
    QTreeWidget* list = window_.lvFiles;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        // Keys are built with FullFileName so that they match the full paths in `photos`; emplace
        // keeps the first row when two captions give the same path.
        rows.emplace(window_.FullFileName(row->text(0).toStdString()), row);
    }
    bool allListed = true;
    for (const std::string& path : photos) {
        const auto found = rows.find(path);
        if (found == rows.end()) {
            allListed = false;
            continue;
        }
        QTreeWidgetItem* row = found->second;
        // Lumitag's own writes come back here too: their row already shows
        // what they wrote, so nothing changes.
        if (!Reread(row) || row != SelectedRow(list))
            continue;
        if (window_.EditMode())
            UpdateEdit(row);
        else
            window_.ShowSelectedItem();
    }
    return allListed;
}

bool TPhotoChanges::Reread(QTreeWidgetItem* row)
{
    const auto before = ShownTexts(row);
    // The failure is read before RefreshRow and set again after it, so the mark stays.
    const std::string failure = window_.WriteFailureOf(row);
    window_.RefreshRow(row, row->text(0).toStdString());
    if (!failure.empty())
        window_.MarkWriteFailure(row, failure);
    return ShownTexts(row) != before;
}

void TPhotoChanges::UpdateEdit(const QTreeWidgetItem* row)
{
    // A date text that does not parse leaves the date field empty rather than showing it.
    const QString date = lumitag::ParseDateText(row->text(3)) ? row->text(3) : QString();
    const std::pair<QLineEdit*, QString> fields[] = {{window_.txDescription, row->text(1)},
                                                     {window_.txUserComment, row->text(2)},
                                                     {window_.txArtist, row->text(4)},
                                                     {window_.txDate, date}};
    for (const auto& [field, fileValue] : fields) {
        // A field the user changed, other than an untouched proposal, keeps its text.
        const bool typed = field->isModified() && !editband::IsProposal(field);
        if (typed)
            continue;
        // A proposal goes only into a field that is empty in the file.
        if (editband::IsProposal(field) && fileValue.isEmpty())
            continue;
        editband::ShowFileValue(field, fileValue);
    }
    window_.ShowStatus(kivUtil::FillPlaceholder(TextOfKey("_changed_on_disk"), row->text(0).toStdString()));
}

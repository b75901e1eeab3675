// The "Shift dates…" button of the EXIF tab: the dialog for the selected
// rows, or for the whole list when none is selected; the list is read again
// after a change.
#include "app/window/FrmShiftDates.h"

#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "app/ShiftDatesDialog.h"
#include "app/window/Frmmainmodule.h"
#include "localisation/Kivlocal.h"
#include "options/LumitagOptions.h"

namespace {

std::vector<std::string> ChosenPhotos(const TfrmMain& window)
{
    QList<QTreeWidgetItem*> rows = window.lvFiles->selectedItems();
    if (rows.size() < 2) {
        // One selected row is the photo being captioned: the whole list.
        rows.clear();
        for (int i = 0; i < window.lvFiles->topLevelItemCount(); ++i)
            rows.push_back(window.lvFiles->topLevelItem(i));
    }
    std::vector<std::string> paths;
    for (const QTreeWidgetItem* row : rows)
        paths.push_back(window.FullFileName(row->text(0).toStdString()));
    return paths;
}

}  // namespace

QPushButton* MakeShiftDatesButton(TfrmMain& window)
{
    auto* button = new QPushButton("_shift_dates");
    button->setObjectName("btShiftDates");
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, &window, [&window] {
        const std::vector<std::string> paths = ChosenPhotos(window);
        if (paths.empty())
            return;
        auto* dialog = new TShiftDatesDialog(paths, CurrentLanguage(), LumitagOptions().write_xmp_iptc_captions, &window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, &window, [&window, dialog] {
            if (dialog->Written() == 0)
                return;
            window.btRefreshClick();
            window.UpdateUndoButtons();
        });
        dialog->open();
    });
    return button;
}

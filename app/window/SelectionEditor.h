// The edit band over the file list's selection: several selected photos
// edited together, and an edit with typed text validated before a click or
// a key takes the selection to another row.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "catalogue/PhotoEdit.h"

class QLineEdit;
class QTreeWidgetItem;
class TfrmMain;

// The edits the four fields carry: the fields with their modified mark.
lumitag::PhotoEdits EditsOfFields(const TfrmMain& window);
// The edited texts become the proposals for the next photos; the date never
// does.
void StoreProposals(const lumitag::PhotoEdits& edits, bool firstOfRun);
// Whether the user typed into the field since its edit began.
bool IsTyped(const QLineEdit* field);
void SetTyped(QLineEdit* field, bool typed);

class TSelectionEditor : public QObject {
    Q_OBJECT

public:
    explicit TSelectionEditor(TfrmMain& window);

    // More than one row of the file list is selected.
    bool SeveralSelected() const;
    // The rows of the edit of several photos, in list order; empty when none.
    bool EditingSeveral() const { return !rows_.empty(); }

    // Shows what the selected rows share: a value common to all of them, or
    // the empty field with the "(several values)" placeholder.
    void ShowSelection();
    // Change with several rows selected: the shared values in the edit
    // state, nothing proposed.
    void Begin();
    // Writes the typed fields into every row of the edit as one batch of the
    // undo journal; the selection stays and the browse state returns.
    void Validate(const lumitag::PhotoEdits& edits);
    // The edit of several photos is over (Cancel, a reload, the browse state).
    void Forget();

    // Cancels a validation of several photos in progress after the photo
    // being written: what was written stays written and undoable.
    void CancelValidation() { cancelRequested_ = true; }
    // A validation taking longer than this shows progress and can be
    // cancelled.
    void SetProgressDelay(int milliseconds) { progressDelayMs_ = milliseconds; }
    bool Validating() const { return validating_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool WouldLeaveEdit(QObject* watched, QEvent* event) const;
    bool HoldsOffInput(QObject* watched, QEvent* event);
    bool AnyTyped() const;
    void ShowRows(const std::vector<QTreeWidgetItem*>& rows);

    TfrmMain& window_;
    std::vector<QTreeWidgetItem*> rows_;  // of the edit of several photos
    int progressDelayMs_ = 300;
    bool cancelRequested_ = false;
    bool validating_ = false;
};

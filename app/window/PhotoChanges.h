// Follows what other programs do to the listed photos: the row of a photo
// rewritten on disk is read again, without reloading the list, and an edit
// of that very photo keeps what was typed, takes the photo's new values
// into the fields it had not touched and says so in the caption.
#pragma once

#include <string>
#include <vector>

class QLineEdit;
class QString;
class QTreeWidgetItem;
class TfrmMain;

class TPhotoChanges {
public:
    explicit TPhotoChanges(TfrmMain& window) : window_(window) {}

    // Refreshes the rows of `photos` (full paths); false when one of them is
    // not listed, so that only a reload can show it.
    bool Follow(const std::vector<std::string>& photos);

    // Reads the row's photo again and shows its current values; a mark of a
    // failed write stays. True when a text of the row changed.
    bool Reread(QTreeWidgetItem* row);

private:
    // The selected photo changed on disk while it is edited.
    void UpdateEdit(const QTreeWidgetItem* row);

    TfrmMain& window_;
};

// The edit band's fields as the edit of a changed photo needs them
// (implemented with the edit band).
namespace editband {
// True while the field shows a proposal that the user has not edited.
bool IsProposal(const QLineEdit* field);
// Shows a value of the file: not modified, not a proposal.
void ShowFileValue(QLineEdit* field, const QString& text);
}  // namespace editband

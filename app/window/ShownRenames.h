// The rename tab's list as the user sees it: the rows of the last whole
// preview and the folder they were computed for. Apply renames exactly these
// rows, and only while nothing that could give other names (the folder box,
// the pattern, the cleaning options, the start index, a caption written, a
// reload) has dropped them since.
#pragma once

#include <string>
#include <vector>

#include "rename/RenameBatch.h"

class TShownRenames {
public:
    // The rows of a whole preview of `rootFolder`; Apply may rename them
    // when there are some and none collide.
    void Show(std::string rootFolder, std::vector<lumitag::RenameRow> rows, bool noCollision);
    // The list is stale or gone.
    void Drop();
    bool Applicable() const { return applicable_; }
    const std::string& RootFolder() const { return rootFolder_; }
    // Renames the rows shown (see ApplyRenameRows) and gives them back with
    // their outcome; they cannot be applied again.
    const std::vector<lumitag::RenameRow>& Apply(lumitag::RenameObserver* observer);

private:
    std::string rootFolder_;
    std::vector<lumitag::RenameRow> rows_;
    bool applicable_ = false;
};

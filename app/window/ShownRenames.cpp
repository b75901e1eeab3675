/*
 * Keeps the last preview's rows and folder; Show arms one Apply, which Drop or Apply itself
 * disarms.
 */
#include "app/window/ShownRenames.h"

void TShownRenames::Show(std::string rootFolder, std::vector<lumitag::RenameRow> rows, bool noCollision)
{
    rootFolder_ = std::move(rootFolder);
    rows_ = std::move(rows);
    applicable_ = noCollision && !rows_.empty();
}

void TShownRenames::Drop()
{
    rootFolder_.clear();
    rows_.clear();
    applicable_ = false;
}

const std::vector<lumitag::RenameRow>& TShownRenames::Apply(lumitag::RenameObserver* observer)
{
    if (applicable_)
        lumitag::ApplyRenameRows(rootFolder_, rows_, observer);
    // Cleared either way, so a repeated Apply only returns the rows.
    applicable_ = false;
    return rows_;
}

// Completion that offers and never rewrites: earlier texts are shown in a
// drop-down as the user types, matched with case, and only a choice made in
// the drop-down changes the text.
#pragma once

class QComboBox;

// Replaces the combo box's own completion (inline and blind to case, so
// that "%y" became "%Y" on Enter) with a case-sensitive drop-down.
void OfferWithoutRewriting(QComboBox* box);

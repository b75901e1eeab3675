/*
 * Switches the box's existing completer to a case-sensitive popup; boxes without one stay
 * unchanged.
 */
#include "app/window/TypedCompletion.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>

void OfferWithoutRewriting(QComboBox* box)
{
    QCompleter* completer = box->completer();
    if (!completer)
        return;
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
}

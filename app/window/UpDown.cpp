/*
 * Two auto-repeating arrow buttons step the integer in the associated edit box; each step writes a
 * value inside the constructor's range.
 */
#include "app/window/UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TUpDown::TUpDown(QLineEdit* associate, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), associate_(associate), minimum_(minimum), maximum_(maximum)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto makeArrow = [this, layout](Qt::ArrowType arrow, int delta) {
        auto* button = new QToolButton(this);
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        // Clicking an arrow leaves keyboard focus in the edit box.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        connect(button, &QToolButton::clicked, this, [this, delta] { Step(delta); });
        layout->addWidget(button);
    };
    makeArrow(Qt::UpArrow, +1);
    makeArrow(Qt::DownArrow, -1);
}

int TUpDown::Position() const
{
    bool ok = false;
    const int value = associate_->text().trimmed().toInt(&ok);
    // Out-of-range numbers are clamped and unparsable text reads as the minimum, e.g. with range
    // 1..99, "150" gives 99 and "abc" gives 1.
    return ok ? std::clamp(value, minimum_, maximum_) : minimum_;
}

void TUpDown::Step(int delta)
{
    // Clamped again so that a step at an end stays there: at 99, +1 writes 99.
    const int next = std::clamp(Position() + delta, minimum_, maximum_);
    // No thousands separator, no wrap: the box shows the plain number.
    associate_->setText(QString::number(next));
}

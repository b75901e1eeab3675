/*
 * Lets the user shift the dates of chosen photos and see the result before writing it. The
 * constructor reads every photo's current date once into dates_ and fills the two pair boxes from
 * it. Every change to a control goes through ChoicesChanged, which drops the shown preview and
 * disables Apply. Preview turns the controls into a request through ReadRequest, plans the change
 * over all paths with a progress dialog the user can cancel, and ShowPlan fills the list and the
 * time line from plan_. Apply writes plan_ through a parallel editor into one journal batch,
 * previewing first when no plan is shown.
 */
#include "app/ShiftDatesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "catalogue/ParallelPhotoEdits.h"
#include "exif/Exif_stl.h"
#include "journal/Journal.h"
#include "localisation/Kivlocal.h"
#include "util/kivUtil.h"

using namespace lumitag;

namespace {

// Photos written at once, as the window's selection write does.
constexpr unsigned kWriters = 4;
// How long a turn of the write loop waits for results before it lets the
// progress dialog answer its input.
constexpr int kProgressTurnMs = 50;

// Every label and status text of the dialog comes from the localisation table in the window's
// language, through this or TextOfKey.
QString Text(const char* key, int language)
{
    return QString::fromStdString(TextOfKey(key, language));
}

QString NameOf(const std::string& path)
{
    // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so a bare name comes back
    // whole; "a/b.jpg" gives "b.jpg".
    return QString::fromStdString(path.substr(path.rfind('/') + 1));
}

QString DateCell(const std::optional<DateTimeParts>& date)
{
    // An absent date, or one that EncodeDateTime cannot encode, leaves the cell empty rather than
    // failing.
    const auto value = date ? EncodeDateTime(*date) : std::nullopt;
    return value ? DateText(*value) : QString();
}

// Seconds on one scale for the time line; the calendar is the same for all.
double Seconds(const DateTimeParts& date)
{
    // Measured from the fixed origin {2000, 1, 1}; only differences matter, because the time line
    // rescales between its earliest and latest point.
    return static_cast<double>(SecondsBetween({2000, 1, 1}, date));
}

// Gives the text key for a skipped row's "(…)" cell; nullptr for None marks a row that changes,
// which ShowPlan counts.
const char* SkipKey(DateChangeSkip skip)
{
    switch (skip) {
    case DateChangeSkip::None: return nullptr;
    case DateChangeSkip::Unreadable: return "_shift_skipped_unreadable";
    case DateChangeSkip::NoDate: return "_shift_skipped_no_date";
    case DateChangeSkip::OtherCamera: return "_shift_skipped_other_camera";
    case DateChangeSkip::HasDate: return "_shift_skipped_has_date";
    }
    // Reached only for a value outside the listed enumerators.
    return nullptr;
}

// The progress of a long walk over the photos, shown beyond 0.3 s with a
// cancel button.
class WalkProgress {
public:
    // The range runs from 0 to total, and Step sets the value to the number of photos done so far.
    WalkProgress(QWidget* parent, const QString& label, int total, int language)
        : dialog_(label, Text("_shift_cancel", language), 0, total, parent)
    {
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(300);
        // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the
        // dialog, so wasCanceled stays true once set and the dialog lasts until the object is
        // destroyed.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
    }
    // False once the user cancelled.
    bool Step(std::size_t done)
    {
        // setValue on a window-modal progress dialog processes events, which is how a click on the
        // cancel button gets through during the walk.
        dialog_.setValue(static_cast<int>(done));
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};

}  // namespace

TDateTimeline::TDateTimeline(QWidget* parent) : QWidget(parent)
{
    // A starting minimum; SetCameras raises it to the size hint so that every camera line fits.
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TDateTimeline::SetCameras(std::vector<Camera> cameras)
{
    cameras_ = std::move(cameras);
    // The minimum height follows the hint so no camera line is cut off; updateGeometry tells the
    // layout that the hint changed.
    setMinimumHeight(sizeHint().height());
    updateGeometry();
    update();
}

void TDateTimeline::SetCaptions(const QString& before, const QString& after)
{
    beforeCaption_ = before;
    afterCaption_ = after;
    update();
}

QSize TDateTimeline::sizeHint() const
{
    // A caption and one line per camera, before and after.
    const int line = fontMetrics().height() + 2;
    return {400, std::max<int>(60, (static_cast<int>(cameras_.size()) + 1) * 2 * line + 8)};
}

void TDateTimeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (cameras_.empty())
        return;
    // first and last span every time of every camera in both halves, so before and after share one
    // axis and a shift shows as a sideways move.
    double first = 0, last = 0;
    bool any = false;
    for (const Camera& camera : cameras_)
        for (const auto* times : {&camera.before, &camera.after})
            for (double t : *times) {
                first = any ? std::min(first, t) : t;
                last = any ? std::max(last, t) : t;
                any = true;
            }
    if (!any)
        return;
    // A single point, or all points at one instant, would make last - first zero in x; widening
    // the span to one second puts them at the left edge.
    if (last - first < 1)
        last = first + 1;
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height() + 2;
    int labelWidth = 0;
    for (const Camera& camera : cameras_)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(camera.name));
    for (const QString* caption : {&beforeCaption_, &afterCaption_})
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(*caption) + 12);
    // The label column fits the widest name or caption plus margins, capped at half the width so
    // the axis keeps room.
    labelWidth = std::min(labelWidth + 16, width() / 2);
    const int left = labelWidth, right = width() - 10;
    static const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                      QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd)};
    // Maps a time linearly onto [left, right]; with left 100 and right 490, a time halfway between
    // first and last lands at 295.
    const auto x = [&](double t) { return left + (right - left) * (t - first) / (last - first); };
    int y = 4;
    for (int half = 0; half < 2; ++half) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(4, y, labelWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                         half == 0 ? beforeCaption_ : afterCaption_);
        y += line;
        for (std::size_t c = 0; c < cameras_.size(); ++c) {
            // The five colours cycle, so a sixth camera takes the first one again; the same index
            // gives a camera the same colour in both halves.
            const QColor colour = kColours[c % std::size(kColours)];
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(QRect(12, y, labelWidth - 12, line), Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(cameras_[c].name, Qt::ElideRight, labelWidth - 16));
            painter.setPen(QPen(palette().color(QPalette::Mid), 1));
            painter.drawLine(left, y + line / 2, right, y + line / 2);
            painter.setPen(QPen(colour, 1.5));
            // Dots before the change are hollow and dots after it are filled; the brush is reset
            // after each row.
            painter.setBrush(half == 0 ? Qt::NoBrush : QBrush(colour));
            for (double t : half == 0 ? cameras_[c].before : cameras_[c].after)
                painter.drawEllipse(QPointF(x(t), y + line / 2.0), 4, 4);
            painter.setBrush(Qt::NoBrush);
            y += line;
        }
    }
}

// BuildForm must run first, because FillPairBoxes and ChoicesChanged use the controls it creates.
TShiftDatesDialog::TShiftDatesDialog(std::vector<std::string> paths, int language, bool otherPlaces, QWidget* parent)
    : QDialog(parent), paths_(std::move(paths)), language_(language), otherPlaces_(otherPlaces)
{
    setObjectName("dlgShiftDates");
    setWindowTitle(Text("_shift_dates_title", language_));
    BuildForm();
    Texif_stl exif;
    // Planning with an empty request reads each photo's date and camera without changing anything;
    // this read has no progress dialog.
    dates_ = PlanDateChange(paths_, {}, exif);
    FillPairBoxes();
    ChoicesChanged();
}

void TShiftDatesDialog::BuildForm()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* lbOffset = new QLabel(Text("_shift_offset", language_));
    txOffset = new QLineEdit;
    txOffset->setObjectName("txOffset");
    txOffset->setPlaceholderText("+1:00");
    lbOffset->setBuddy(txOffset);
    grid->addWidget(lbOffset, 0, 0);
    grid->addWidget(txOffset, 0, 1, 1, 3);

    chkPair = new QCheckBox(Text("_shift_pair", language_));
    chkPair->setObjectName("chkPair");
    grid->addWidget(chkPair, 1, 0, 1, 4);
    auto* lbReference = new QLabel(Text("_shift_pair_reference", language_));
    cbReference = new QComboBox;
    cbReference->setObjectName("cbReference");
    lbReference->setBuddy(cbReference);
    auto* lbSecond = new QLabel(Text("_shift_pair_second", language_));
    cbSecond = new QComboBox;
    cbSecond->setObjectName("cbSecond");
    lbSecond->setBuddy(cbSecond);
    for (auto* box : {cbReference, cbSecond})
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(lbReference, 2, 0);
    grid->addWidget(cbReference, 2, 1, 1, 3);
    grid->addWidget(lbSecond, 3, 0);
    grid->addWidget(cbSecond, 3, 1, 1, 3);

    chkZone = new QCheckBox(Text("_shift_zone", language_));
    chkZone->setObjectName("chkZone");
    txZone = new QLineEdit;
    txZone->setObjectName("txZone");
    txZone->setPlaceholderText("+02:00");
    grid->addWidget(chkZone, 4, 0);
    grid->addWidget(txZone, 4, 1);
    chkFromNames = new QCheckBox(Text("_shift_from_names", language_));
    chkFromNames->setObjectName("chkFromNames");
    grid->addWidget(chkFromNames, 5, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    btPreview = new QPushButton(Text("_preview", language_));
    btPreview->setObjectName("btPreview");
    auto* previewRow = new QHBoxLayout;
    previewRow->addWidget(btPreview);
    previewRow->addStretch(1);
    layout->addLayout(previewRow);

    lvDates = new QTreeWidget;
    lvDates->setObjectName("lvDates");
    lvDates->setRootIsDecorated(false);
    lvDates->setHeaderLabels({Text("_file_col", language_), Text("_shift_col_camera", language_),
                              Text("_shift_col_date", language_), Text("_shift_col_new_date", language_)});
    lvDates->header()->setStretchLastSection(true);
    lvDates->setMinimumHeight(120);
    layout->addWidget(lvDates, 1);
    auto* lbTimeline = new QLabel(Text("_shift_timeline", language_));
    layout->addWidget(lbTimeline);
    timeline = new TDateTimeline;
    timeline->setObjectName("timeline");
    timeline->SetCaptions(Text("_shift_before", language_), Text("_shift_after", language_));
    layout->addWidget(timeline);
    lbStatus = new QLabel;
    lbStatus->setObjectName("lbStatus");
    lbStatus->setWordWrap(true);
    layout->addWidget(lbStatus);

    btApply = new QPushButton(Text("_shift_apply", language_));
    btApply->setObjectName("btApply");
    btClose = new QPushButton(Text("_shift_close", language_));
    btClose->setObjectName("btClose");
    // With autoDefault off and no default button, Enter in an edit box presses none of these
    // buttons, Apply included.
    for (auto* button : {btPreview, btApply, btClose})
        button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btApply);
    buttons->addWidget(btClose);
    layout->addLayout(buttons);
    resize(780, 640);

    // textEdited fires only on the user's typing, not on setText, so ChoicesChanged filling
    // txOffset does not call itself again.
    connect(txOffset, &QLineEdit::textEdited, this, [this] { ChoicesChanged(); });
    connect(txZone, &QLineEdit::textEdited, this, [this] { ChoicesChanged(); });
    for (auto* box : {chkPair, chkZone, chkFromNames})
        connect(box, &QCheckBox::toggled, this, [this] { ChoicesChanged(); });
    for (auto* box : {cbReference, cbSecond})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ChoicesChanged(); });
    connect(btPreview, &QPushButton::clicked, this, [this] { Preview(); });
    // The dialog closes only when Apply wrote photos and none failed; otherwise it stays open with
    // the status shown.
    connect(btApply, &QPushButton::clicked, this, [this] {
        if (Apply() > 0)
            accept();
    });
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
}

// The photos with a date, each with its camera and date, for the choice of
// two photos of the same moment; the second box starts on another camera.
void TShiftDatesDialog::FillPairBoxes()
{
    // The index in cbSecond of the first photo whose camera differs from that of the first listed
    // photo; -1 until one is found.
    int otherCamera = -1;
    for (std::size_t i = 0; i < dates_.rows.size(); ++i) {
        const DateChangeRow& row = dates_.rows[i];
        if (!row.oldDate)
            continue;
        const QString text = NameOf(row.path) + "  " + QString::fromStdString(row.camera.Text()) + "  " +
                             DateCell(row.oldDate);
        for (auto* box : {cbReference, cbSecond})
            box->addItem(text, static_cast<int>(i));
        // cbReference item 0 is the first dated photo and always exists here, since an item was
        // just added.
        if (otherCamera < 0 && !(row.camera == dates_.rows[cbReference->itemData(0).toInt()].camera))
            otherCamera = cbSecond->count() - 1;
    }
    // When all dated photos share one camera, cbSecond stays on the same photo as cbReference, and
    // ReadRequest refuses that pair.
    if (otherCamera >= 0)
        cbSecond->setCurrentIndex(otherCamera);
    // A pair needs at least two dated photos; with fewer, the check box stays disabled.
    chkPair->setEnabled(cbReference->count() > 1);
}

void TShiftDatesDialog::ChoicesChanged()
{
    for (QWidget* widget : std::initializer_list<QWidget*>{cbReference, cbSecond})
        widget->setEnabled(chkPair->isChecked());
    txZone->setEnabled(chkZone->isChecked());
    // In pair mode the offset comes from the two chosen photos and the box is only refilled here;
    // ReadRequest still reads the offset from the box in both modes. When PairOffset gives
    // nothing, the previous text stays.
    txOffset->setEnabled(!chkPair->isChecked());
    if (chkPair->isChecked() && cbReference->currentIndex() >= 0 && cbSecond->currentIndex() >= 0) {
        const auto& reference = dates_.rows[cbReference->currentData().toInt()];
        const auto& second = dates_.rows[cbSecond->currentData().toInt()];
        if (const auto offset = PairOffset(reference.oldDate, second.oldDate))
            txOffset->setText(QString::fromStdString(DateOffsetText(*offset)));
    }
    // What was previewed no longer holds.
    planShown_ = false;
    // Any change makes the user preview again before Apply; Apply itself previews when planShown_
    // is false.
    btApply->setEnabled(false);
}

void TShiftDatesDialog::ShowStatus(const std::string& text)
{
    lbStatus->setText(QString::fromStdString(text));
}

bool TShiftDatesDialog::ReadRequest(DateChangeRequest& request)
{
    // Clears what a previous call left, so only the current controls count.
    request = {};
    const std::string offset = txOffset->text().trimmed().toStdString();
    // An empty offset is no error: it leaves shift unset, which allows a request that only sets a
    // zone or reads dates from names.
    if (!offset.empty()) {
        request.shift = ParseDateOffset(offset);
        if (!request.shift) {
            ShowStatus(TextOfKey("_shift_bad_offset", language_));
            return false;
        }
    }
    if (chkPair->isChecked()) {
        const auto& reference = dates_.rows[cbReference->currentData().toInt()];
        const auto& second = dates_.rows[cbSecond->currentData().toInt()];
        // The second photo's camera goes into the request, so a pair from one camera would give
        // nothing to shift against.
        if (reference.camera == second.camera) {
            ShowStatus(TextOfKey("_shift_same_camera", language_));
            return false;
        }
        request.camera = second.camera;
    }
    if (chkZone->isChecked()) {
        request.zone = ParseZoneOffset(txZone->text().trimmed().toStdString());
        if (!request.zone) {
            ShowStatus(TextOfKey("_shift_bad_zone", language_));
            return false;
        }
    }
    request.fromName = chkFromNames->isChecked();
    // Refused when nothing at all was asked, for example an empty offset with every box unchecked.
    // The checks run in order (offset, pair, zone, then this), and the first to fail shows its
    // reason.
    if (!request.any()) {
        ShowStatus(TextOfKey("_shift_nothing", language_));
        return false;
    }
    return true;
}

bool TShiftDatesDialog::Preview()
{
    // The old preview is cleared first, so a refused or cancelled request leaves no stale list and
    // Apply stays disabled.
    planShown_ = false;
    btApply->setEnabled(false);
    lvDates->clear();
    DateChangeRequest request;
    if (!ReadRequest(request))
        return false;
    Texif_stl exif;
    WalkProgress progress(this, Text("_shift_reading", language_), static_cast<int>(paths_.size()), language_);
    bool cancelled = false;
    // Because auto-reset is off, wasCanceled stays true once the user cancels, so cancelled is
    // still true after the walk even when later steps were reported.
    plan_ = PlanDateChange(paths_, request, exif, [&](std::size_t done) { return cancelled = !progress.Step(done); });
    if (cancelled) {
        // A cancel clears the status without a message; plan_ is kept but not shown.
        ShowStatus({});
        return false;
    }
    if (plan_.errorKind != DateChangeError::None) {
        // Each error text has a placeholder that takes the file name of the photo the plan stopped
        // at.
        static const std::map<DateChangeError, const char*> kKeys = {
            {DateChangeError::GivenTwice, "_shift_given_twice_%s"},
            {DateChangeError::OutOfRange, "_shift_out_of_range_%s"},
            {DateChangeError::NameWithoutDate, "_shift_name_without_date_%s"},
        };
        ShowStatus(kivUtil::FillPlaceholder(TextOfKey(kKeys.at(plan_.errorKind), language_),
                                            NameOf(plan_.errorPath).toStdString()));
        return false;
    }
    ShowPlan();
    return true;
}

void TShiftDatesDialog::ShowPlan()
{
    // Collects the time-line points per camera text; order keeps the cameras in first-seen order,
    // since the map would sort them by text.
    std::map<std::string, TDateTimeline::Camera> cameras;
    std::vector<std::string> order;
    int changing = 0;
    for (const DateChangeRow& row : plan_.rows) {
        QString newDate = DateCell(row.newDate);
        // A skipped row shows its reason in parentheses instead of a date; every other row counts
        // as changing.
        if (const char* key = SkipKey(row.skip))
            newDate = "(" + Text(key, language_) + ")";
        else
            ++changing;
        // The zone is shown when it changes, or on a changing row that has one; for example,
        // "+01:00" to "+02:00" appends " +02:00".
        if (row.newZone != row.oldZone || (!row.newZone.empty() && row.skip == DateChangeSkip::None))
            newDate += " " + QString::fromStdString(row.newZone);
        new QTreeWidgetItem(lvDates, {NameOf(row.path), QString::fromStdString(row.camera.Text()),
                                      DateCell(row.oldDate) + (row.oldZone.empty() ? "" : " " + QString::fromStdString(row.oldZone)),
                                      newDate});
        const std::string camera = row.camera.Text();
        if (!cameras.count(camera)) {
            order.push_back(camera);
            // A photo with no camera text is labelled "?" on the time line.
            cameras[camera].name = camera.empty() ? "?" : QString::fromStdString(camera);
        }
        if (row.oldDate)
            cameras[camera].before.push_back(Seconds(*row.oldDate));
        // A skipped photo keeps its old date in the after line, so the after half shows every
        // dated photo where it will end up.
        const auto after = row.skip == DateChangeSkip::None ? row.newDate : row.oldDate;
        if (after)
            cameras[camera].after.push_back(Seconds(*after));
    }
    // The first three columns fit their contents; the last one stretches.
    for (int column = 0; column < 3; ++column)
        lvDates->resizeColumnToContents(column);
    std::vector<TDateTimeline::Camera> lines;
    for (const std::string& camera : order)
        lines.push_back(std::move(cameras[camera]));
    timeline->SetCameras(std::move(lines));
    ShowStatus(changing ? kivUtil::FillPlaceholder(TextOfKey("_shift_to_change_%s", language_), std::to_string(changing))
                        : TextOfKey("_shift_nothing", language_));
    // Apply is enabled only when at least one photo would change.
    planShown_ = changing > 0;
    btApply->setEnabled(planShown_);
}

int TShiftDatesDialog::Apply()
{
    // Previews first when no plan is shown; a refused or cancelled preview writes nothing.
    if (!planShown_ && !Preview())
        return 0;
    const journal::Journal journal;
    // All writes of this call go into one journal batch, finished below even after a cancel or
    // failures.
    journal::BatchWriter batch(journal, journal::BatchKind::Caption, "window: shift dates");
    // writes.rows maps each write back to its row in plan_.rows, and otherPlaces_ is passed on.
    DateChangeWrites writes = WritesOf(plan_, otherPlaces_);
    WalkProgress progress(this, Text("_shift_writing", language_), static_cast<int>(writes.paths.size()), language_);
    written_ = 0;
    std::vector<std::size_t> failedRows;
    if (!writes.paths.empty()) {
        // A few photos at a time, each flushed before its write counts:
        // their waits for the disk overlap.
        ParallelPhotoEdits writing(std::move(writes.paths), std::move(writes.edits), &batch, nullptr, {}, kWriters);
        std::size_t finished = 0;
        while (!writing.Done()) {
            // Take waits at most kProgressTurnMs for finished results, so the progress dialog and
            // its cancel button are handled between waits.
            for (const ParallelPhotoEdits::Result& result : writing.Take(kProgressTurnMs)) {
                ++finished;
                // Only Wrote counts as written. NothingEdited and Unchanged are neither written
                // nor failed; any other outcome is a failure, traced back to its plan row.
                if (result.outcome == EditOutcome::Wrote)
                    ++written_;
                else if (result.outcome != EditOutcome::NothingEdited && result.outcome != EditOutcome::Unchanged)
                    failedRows.push_back(writes.rows[result.index]);
            }
            // After a cancel the loop goes on taking results until Done, so results that still
            // arrive are counted.
            if (!progress.Step(finished))
                writing.Stop();
        }
    }
    // Sorting lists the failed names in plan order rather than in the order the writes finished.
    std::sort(failedRows.begin(), failedRows.end());
    std::vector<std::string> failed;
    for (const std::size_t row : failedRows)
        failed.push_back(NameOf(plan_.rows[row].path).toStdString());
    batch.Finish();
    std::string status = kivUtil::FillPlaceholder(TextOfKey("_shift_done_%s", language_), std::to_string(written_));
    for (const std::string& name : failed)
        status += "\n" + TextOfKey("failed_to_write", language_) + name;
    ShowStatus(status);
    // The plan is used up, so the next Apply must preview again.
    planShown_ = false;
    btApply->setEnabled(false);
    // Any failure returns 0, which keeps the dialog open even when some photos were written;
    // Written() still gives the count.
    return failed.empty() ? written_ : 0;
}

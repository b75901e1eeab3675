// The "Shift dates" dialog: an offset, a camera pair, a time zone or the
// dates of file names for chosen photos, a preview of each photo's old and
// new date with a time line per camera before and after, and the change
// written as one journal batch.
#pragma once

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

#include "catalogue/DateChange.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// Dots per camera on one time axis: each camera's photos before the change
// (hollow) and after it (filled), so that two cameras can be seen in step.
class TDateTimeline : public QWidget {
public:
    struct Camera {
        QString name;
        std::vector<double> before;  // seconds on a common scale
        std::vector<double> after;
    };
    explicit TDateTimeline(QWidget* parent = nullptr);
    void SetCameras(std::vector<Camera> cameras);
    void SetCaptions(const QString& before, const QString& after);
    const std::vector<Camera>& cameras() const { return cameras_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Camera> cameras_;
    QString beforeCaption_;
    QString afterCaption_;
};

class TShiftDatesDialog : public QDialog {
public:
    // `paths` are the photos the operation is for; `language` that of the
    // window (0 English, 1 French); with otherPlaces the XMP and IPTC dates
    // follow the EXIF ones.
    TShiftDatesDialog(std::vector<std::string> paths, int language, bool otherPlaces, QWidget* parent = nullptr);

    // Reads the photos and shows what the choices do; false, with the
    // reason shown, when the choices or the photos are refused.
    bool Preview();
    // Writes the previewed change; the number of photos written.
    int Apply();
    // How many photos the last Apply wrote (0 before one).
    int Written() const { return written_; }

    // ---- controls
    QLineEdit* txOffset = nullptr;
    QCheckBox* chkPair = nullptr;
    QComboBox* cbReference = nullptr;
    QComboBox* cbSecond = nullptr;
    QCheckBox* chkZone = nullptr;
    QLineEdit* txZone = nullptr;
    QCheckBox* chkFromNames = nullptr;
    QPushButton* btPreview = nullptr;
    QTreeWidget* lvDates = nullptr;
    TDateTimeline* timeline = nullptr;
    QLabel* lbStatus = nullptr;
    QPushButton* btApply = nullptr;
    QPushButton* btClose = nullptr;

private:
    void BuildForm();
    void FillPairBoxes();
    void ChoicesChanged();
    // The request the controls describe; false with the reason shown.
    bool ReadRequest(lumitag::DateChangeRequest& request);
    void ShowPlan();
    void ShowStatus(const std::string& text);

    std::vector<std::string> paths_;
    int language_ = 0;
    bool otherPlaces_ = true;
    lumitag::DateChangePlan plan_;
    lumitag::DateChangePlan dates_;  // every photo as it is, for the pair and the time line
    bool planShown_ = false;
    int written_ = 0;
};

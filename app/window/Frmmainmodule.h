// The main window: folder box, the EXIF tab (file list, preview, edit band),
// the rename tab and the options tab. The window stays thin: the records,
// scanning, patterns, options and texts live in window-free libraries.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ToolkitTranslation.h"
#include "app/window/ShownRenames.h"
#include "catalogue/FolderWatch.h"
#include "catalogue/PreviewLoader.h"
#include "catalogue/Titem.h"
#include "rename/RenameBatch.h"
#include "exif/Exif_stl.h"
#include "journal/Journal.h"

namespace lumitag::journal {
struct UndoResult;
}

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QAbstractButton;
class TRadioGroup;
class TFieldSuggestions;
class TSelectionEditor;
class TUpDown;
class TPhotoChanges;

class TfrmMain : public QMainWindow {
    Q_OBJECT
    friend class TPhotoChanges;
    friend class TSelectionEditor;

public:
    using Titem = lumitag::Titem;

    // `arguments` are the program's arguments without the program name.
    explicit TfrmMain(const QStringList& arguments = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Trace sink: every piece of engine text goes to the trace file.
    class TTracer : public Texif_stl::tracer {
    public:
        void trace(const std::string& text) override;
    };

    // ---- status line and shared helpers
    void ShowStatus(const std::string& text);
    std::string FullFileName(const std::string& name) const;
    double GetExifDate(const Texif_stl* document = nullptr) const;
    void ScanFolder(const std::string& folder, std::vector<Titem>& records);
    Titem LoadItem(const std::string& fileName);

    // ---- recent lists
    void AddRecentFolder(const std::string& text);
    void AddRecentFormat(const std::string& text);
    void FillFolderBox();
    void FillFormatBox();
    void ApplyLanguage();

    // ---- file list
    void FillRow(QTreeWidgetItem* row, const Titem& record);
    void RefreshRow(QTreeWidgetItem* row, const std::string& name);
    std::string SelectedFileName() const;
    std::string SelectedFullFileName() const;
    void SortFileList();
    int lvFilesCompare(const QTreeWidgetItem* row1, const QTreeWidgetItem* row2) const;

    // ---- folder scan and watch
    void AddFolderToList(const std::string& folder, bool recursive);
    void LoadFileList();
    void StartWatching();
    void StopWatching();
    bool IsWatching() const { return watchHandle.IsWatching(); }
    // A folder change seen during an edit waits for the edit to end.
    bool ReloadPending() const { return reloadPending; }

    // ---- scans that outlast the synchronous limit: progress and cancel
    bool IsListLoading() const { return listLoad_ != nullptr; }
    bool IsRenamePreviewing() const { return renamePreview_ != nullptr; }
    void CancelScans();  // btStopScan and Escape while a scan runs
    // A load or rename preview that ends within this time is done before the
    // handler returns; a longer one goes on while the window answers.
    void SetSynchronousScanLimit(int milliseconds) { synchronousScanLimit_ = milliseconds; }
    // Runs `action` once the list load in progress has put its rows in, or
    // at once when none is running.
    void RunAfterLoad(std::function<void()> action);

    // ---- preview
    // Shows the selected photo's picture from the cache, or asks the
    // decoding thread for it and shows it when ready; the next photo's is
    // decoded ahead.
    void ShowPreview();
    bool IsPreviewPending() const { return previewWanted_.has_value(); }
    std::size_t CachedPreviews() const;
    bool PreviewsIdle() const;  // nothing decoding or waiting to be
    void FitPreview();

    // ---- editing workflow
    void SetEditMode(bool editing);
    bool EditMode() const { return editMode; }
    void ShowSelectedItem();
    double GuessDate();
    void SetFileDates(const std::string& dateText, const std::string& path);
    // The status of the failed write that marks the row; empty when none.
    std::string WriteFailureOf(const QTreeWidgetItem* row) const;

    // ---- rename tab
    void RenameFolder(const std::string& folder, bool recursive, bool applyMode, bool foldAccents,
                      bool spacesToUnderscores, int startIndex);
    bool MarkDuplicates();
    void UpdateLivePreview();
    bool IsRenameRowMarked(const QTreeWidgetItem* row) const;  // the duplicate mark MarkDuplicates sets

    // ---- undo
    // Enables each undo button when the journal holds a batch of its kind.
    void UpdateUndoButtons();
    void PruneJournalLater();
    // Rolls back a batch that a killed Lumitag left unfinished, and says so.
    void RollBackCutShortBatch();

    // ---- shell integration
    void ReadShellRegistration();

    // ---- default and cancel buttons (Enter and Escape at the window)
    void SetDefaultButton(QAbstractButton* button, bool isDefault);
    bool IsDefaultButton(const QAbstractButton* button) const;

    // ---- controls (named as on the form)
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cbLastDirs = nullptr;
    QPushButton* btBrowse = nullptr;
    QCheckBox* chkRecursive = nullptr;
    QToolButton* btRefresh = nullptr;
    QProgressBar* pbScan = nullptr;      // photos read of photos found; shown during a long scan
    QPushButton* btStopScan = nullptr;   // cancels it
    QTabWidget* tabMain = nullptr;

    QWidget* tabEXIF = nullptr;
    QTreeWidget* lvFiles = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* panImage = nullptr;
    QLabel* imImage = nullptr;
    QCheckBox* chkPreview = nullptr;
    QWidget* panEdit = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txDescription = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* txUserComment = nullptr;
    QWidget* panArtistDate = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txArtist = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txDate = nullptr;
    QPushButton* btChange = nullptr;
    QPushButton* btValidate = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btUndoCaption = nullptr;

    QWidget* tabRename = nullptr;
    QWidget* panRename = nullptr;
    QComboBox* cbFormat = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* lbLivePreview = nullptr;
    QCheckBox* chkRemoveAccent = nullptr;
    QCheckBox* chkRemoveSpace = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* txIndex = nullptr;
    TUpDown* udIndex = nullptr;
    QPushButton* tbPreview = nullptr;
    QPushButton* btApply = nullptr;
    QPushButton* btUndoRename = nullptr;
    QLabel* lbDoublons = nullptr;
    QTreeWidget* lvRename = nullptr;

    QWidget* tabOptions = nullptr;
    QLabel* Label7 = nullptr;
    QComboBox* cbLanguage = nullptr;
    TRadioGroup* optDefaultDescription = nullptr;
    TRadioGroup* optFocusAction = nullptr;
    QGroupBox* grpOtherOptions = nullptr;
    QCheckBox* chkChangeFileDate = nullptr;
    QCheckBox* chkWriteXmpIptc = nullptr;
    QCheckBox* chkShellRegister = nullptr;
    QLabel* lbExternalEditor = nullptr;
    QLineEdit* txExternalEditor = nullptr;
    QPushButton* btExternalEditor = nullptr;
    QWidget* panAbout = nullptr;
    QLabel* imIcon = nullptr;
    QLabel* lbApplicationTitle = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* txEmail = nullptr;
    QLabel* lbURL = nullptr;

    QTimer* timerFiles = nullptr;

    // ---- window state, read-only from outside
    const std::string& RootFolder() const { return rootFolder; }
    bool FirstPaintPending() const { return firstPaintPending; }
    // For a caller that drives the window without showing it: the first
    // paint then leaves the file list as it is.
    void SkipFirstLoad() { firstPaintPending = false; }
    QLineEdit* LastEditField() const { return lastEditField; }
    bool FirstDescriptionPending() const { return firstDescriptionPending; }
    bool UpdatingControls() const { return updatingControls; }
    const Texif_stl& Exif() const { return exif; }

    // ---- event handlers (public so that tests can drive them like the toolkit does)
    void btBrowseClick();
    void btRefreshClick();
    void cbLastDirsKeyPress();
    void chkRecursiveClick();
    void tabMainChange();
    void timerFilesTimer();
    void FormPaint();
    void FormClose();
    void lvFilesColumnClick(int column);
    void lvFilesSelectItem(QTreeWidgetItem* row, bool selected);
    void lvFilesDblClick();
    void panImageResize();
    void chkPreviewClick();
    void txDescriptionEnter(QLineEdit* field);
    void btChangeClick();
    void btValidateClick();
    // Validates the edit in progress as Validate does; with editNext false
    // the browse state follows instead of the next row's edit. False when
    // the edit stays (a date that is no date, a failed read or write).
    bool ValidateEdit(bool editNext);
    void btUndoCaptionClick();
    void btUndoRenameClick();
    void btCancelClick();
    void txFieldEdited(QLineEdit* field);
    void btPreviewClick(QObject* sender);
    void cbFormatChange();
    bool cbFormatKeyPress(const QString& typed);
    void cbFormatClick();
    void chkRemoveAccentClick();
    void chkRemoveSpaceClick();
    void lvRenameCustomDrawItem(QTreeWidgetItem* row);
    void cbLanguageClick();
    void optDefaultDescriptionClick();
    void chkChangeFileDateClick();
    void chkWriteXmpIptcClick();
    void GroupBox1DblClick();
    void lbURLClick();
    void btShellRegisterClick();
    void txExternalEditorExit();
    void btExternalEditorClick();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void UndoLastBatch(lumitag::journal::BatchKind kind);
    void ReportUndo(const lumitag::journal::UndoResult& result, const std::string& heading);
    void CreateControls();
    void CreateFolderArea();
    QWidget* CreateExifTab();
    QWidget* CreateRenameTab();
    QWidget* CreateOptionsTab();
    QWidget* CreateAboutPanel();
    void ConnectHandlers();
    void TakeOptions();
    void TakeCommandLine();
    bool ClickDefaultButton();
    void SelectAfterReload(const QString& caption, int index);
    void SelectArgumentFile();
    void PreviewReady();
    void ShowPreviewPicture(const lumitag::JpegPreview& preview);
    struct ListLoad;
    struct RenamePreview;
    void AddListRows(ListLoad& load, int budgetMs);
    void FinishListLoad(bool whole);
    void AbandonListLoad();
    void FinishRenamePreview();
    void RememberPreviewedFormat();
    // Empties the rename list and disables Apply until the next preview.
    void DropRenameList();
    // Shows the verdict of a whole preview whose rows are shown.
    void ShowRenameVerdict(bool noCollision);
    void ApplyShownRenames();
    lumitag::RenameSettings RenameSettingsOf(bool recursive, bool applyMode, bool foldAccents,
                                             bool spacesToUnderscores, int startIndex) const;
    void AddRenameRows(std::span<const lumitag::RenameRow> rows, int language);
    void AddRenamePreviewRows(RenamePreview& preview, int budgetMs);
    bool WaitSynchronously(const QElapsedTimer& handling, const std::function<bool(int)>& waitMs);
    void PumpScans();
    void EmptyList(QTreeWidget* list);
    void DeleteDiscardedRows();
    void ShowScanProgress();
    void PlaceOnScreen();
    void SaveWindowState() const;
    // Back to browsing, with the list in focus; the next validation starts a
    // new run of validations. A reload that waited for the edit runs.
    void EndRun();
    void RunPendingReload();
    // Reloads the list and selects the same file again (or the row at its
    // index when it is gone).
    void ReloadKeepingSelection();
    // Starts the edit of the first readable photo after the row at index
    // `validated`, or ends the run at the end of the list.
    void EditNextRow(int validated);
    void MarkWriteFailure(QTreeWidgetItem* row, const std::string& status);
    void ClearWriteFailure(QTreeWidgetItem* row);
    // Adds a text to the status shown, or shows it alone.
    void AppendStatus(const std::string& text);
    // The date column as wide as the locale's longest date text.
    void FitDateColumn();

    QStringList arguments_;
    std::string rootFolder;            // always ends with "/" once set
    lumitag::FolderWatch watchHandle;  // the change notification on rootFolder
    std::unique_ptr<TPhotoChanges> photoChanges_;  // rows of photos other programs rewrote
    bool firstPaintPending = true;
    int sortColumn = 0;
    QLineEdit* lastEditField = nullptr;
    bool firstDescriptionPending = true;
    bool updatingControls = false;
    bool traceOn = false;
    std::vector<Titem> liveRecords;  // the rename tab's records of the root folder
    TShownRenames shownRenames_;     // what Apply renames
    Texif_stl exif;
    TTracer tracerSink;
    bool editMode = false;
    bool reloadPending = false;
    std::vector<QAbstractButton*> defaultButtons_;  // in the order Enter looks at them
    std::unique_ptr<ListLoad> listLoad_;            // the file list's load while it runs
    std::unique_ptr<RenamePreview> renamePreview_;  // the rename preview while it runs
    QTimer* scanPump_ = nullptr;                    // takes the running scans' results in
    std::vector<QTreeWidgetItem*> discardedRows_;   // taken out of a list, deleted a slice at a time
    QTimer* rowDeleter_ = nullptr;
    std::future<void> journalPrune_;  // the undo journal's pruning, on a thread of its own
    int synchronousScanLimit_ = 30;
    std::unique_ptr<lumitag::PreviewLoader> previews_;  // decodes on its own thread
    std::optional<lumitag::PreviewKey> previewWanted_;   // the selected photo, while its picture is decoded
    TToolkitTranslation toolkitTranslation_;
    TSelectionEditor* selectionEditor_ = nullptr;  // the edit band over several rows; a child
    TFieldSuggestions* suggestions_ = nullptr;     // the fields' drop-downs of earlier values; a child
};

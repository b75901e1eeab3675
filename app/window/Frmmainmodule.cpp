// Construction, layout, options tab, recent lists, status line, trace switch,
// Enter/Escape handling and closing of the main window.
#include "app/window/Frmmainmodule.h"
#include "app/window/FrmShiftDates.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/KivlocalForm.h"
#include "app/VclWidgets.h"
#include "app/WindowState.h"
#include "app/kivUtilGui.h"
#include "app/window/FieldSuggestions.h"
#include "app/window/PhotoChanges.h"
#include "app/window/ScanStates.h"
#include "app/window/SelectionEditor.h"
#include "app/window/TypedCompletion.h"
#include "app/window/UpDown.h"
#include "catalogue/PhotoEdit.h"
#include "localisation/Kivlocal.h"
#include "options/LumitagOptions.h"
#include "util/QtText.h"
#include "util/kivUtil.h"

namespace {

// Shown after the application title in the about panel's heading line, which the constructor
// builds.
constexpr const char* kVersion = "1.8.0.0";
constexpr const char* kSupportEmail = "support@lumitag.example.org";
constexpr const char* kWebSite = "https://lumitag.example.org/";
// Cap on each recent list. An insert that makes a list longer than this pops exactly one entry
// from the end, so a list holding ten stays at ten.
constexpr int kMaxRecent = 10;

using kivUtil::Q;

// A recent list's box: its texts, the newest shown, no change signalled.
void FillRecentBox(QComboBox* box, const std::vector<std::string>& recent)
{
    // With the box's signals blocked, the clear() and setCurrentIndex below emit nothing. Without
    // the block, the folder box's editTextChanged would drop the rename list and activated-style
    // handlers could run while the box is refilled.
    const QSignalBlocker block(box);
    box->clear();
    for (const auto& text : recent)
        box->addItem(Q(text));
    // Index 0 is the newest text, because PushRecent puts new texts at the front. An empty list
    // leaves no current item.
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
}

// The one update rule of both recent lists; true when the list changed.
bool PushRecent(std::vector<std::string>& list, const std::string& text)
{
    // A text already first changes nothing. A text found further down trades places with the first
    // entry. A new text goes in front. Example: {A,B,C} with C pushed gives {C,B,A}; {A,B} with A
    // pushed returns false.
    const auto found = std::find(list.begin(), list.end(), text);
    // On an empty list begin equals end. The emptiness test keeps the very first push from being
    // taken as "already first".
    if (found == list.begin() && !list.empty())
        return false;
    if (found != list.end()) {
        // A swap, not a move: the old first entry lands in the found slot, and the entries between
        // keep their places.
        std::iter_swap(list.begin(), found);
        return true;
    }
    list.insert(list.begin(), text);
    // Only the oldest entry goes, one per insert.
    if (list.size() > kMaxRecent)
        list.pop_back();
    return true;
}

// The label's text is the key string as given. The buddy lets the label's shortcut move the focus
// to that field.
QLabel* MakeLabel(const char* key, QWidget* buddy = nullptr)
{
    auto* label = new QLabel(key);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

}  // namespace

// The text goes through a "%s" format, so any percent sign in a trace line is printed rather than
// read as a conversion.
void TfrmMain::TTracer::trace(const std::string& text)
{
    kivUtil::WriteTrace("%s", text.c_str());
}

// Resources of a static library are registered by hand, outside any namespace.
static void InitResources() { Q_INIT_RESOURCE(lumitag); }

// The order of steps matters. The widgets exist before their handlers are connected. Options are
// loaded before any control shows them. updatingControls is raised while controls are filled, so
// handlers that check it ignore the signals this causes.
TfrmMain::TfrmMain(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(arguments)
{
    // Must come before CreateControls, which loads the window icon from the ":/lumitag/" resource
    // path.
    InitResources();
    // Recent pictures kept: the one shown, the next ones and a step back.
    previews_ = std::make_unique<lumitag::PreviewLoader>(
        6, [this] { QMetaObject::invokeMethod(this, [this] { PreviewReady(); }, Qt::QueuedConnection); });
    // This helper and the two below take the window itself; the two below are made only after
    // CreateControls has run.
    photoChanges_ = std::make_unique<TPhotoChanges>(*this);
    CreateControls();
    selectionEditor_ = new TSelectionEditor(*this);
    suggestions_ = new TFieldSuggestions(*this, TFieldSuggestions::DefaultHistoryPath());
    // Connects the widgets made by CreateControls, so it has to follow it.
    ConnectHandlers();

    // The saver is set up before the flag is raised, and TakeOptions, ReadShellRegistration and
    // the edit-field fill below run under the raised flag. The shell check box's toggled signal
    // and the editor field then do not write anything back.
    kivUtil::TBoolSaver guard(updatingControls);
    updatingControls = true;

    auto& options = LumitagOptions();
    options.Load();
    // A hand-edited language beyond the table would show "?" everywhere.
    if (options.language < 0 || options.language >= static_cast<int>(LanguageNames().size()))
        options.language = 0;
    tabMain->setCurrentWidget(tabEXIF);
    // A stored default format is moved once into the recent formats and then cleared. The options
    // are marked modified so that they are saved without it.
    if (!options.default_format.empty()) {
        AddRecentFormat(options.default_format);
        options.default_format.clear();
        options.modified = true;
    }
    // The boxes are filled after that move, so the moved format shows first.
    FillFormatBox();
    FillFolderBox();
    // An empty status shows the bare application title.
    ShowStatus("");
    ApplyLanguage();
    // The language names are added after the form is translated, and before TakeOptions selects
    // the stored language among them.
    for (const auto& name : LanguageNames())
        cbLanguage->addItem(Q(name));
    TakeOptions();
    lbApplicationTitle->setText(Q(std::string(kivUtil::ApplicationTitle()) + " version " + kVersion));
    txEmail->setText(kSupportEmail);
    ReadShellRegistration();
    txExternalEditor->setText(Q(options.external_editor));
    // Runs after FillFolderBox: a folder given on the command line goes to the front of the recent
    // folders and becomes the box's text.
    TakeCommandLine();
    txIndex->setText("1");
    SetEditMode(false);
    // Placement comes last among the layout steps, since it uses the layout's least size.
    PlaceOnScreen();
    // A batch left unfinished is rolled back before the undo buttons are set, so the buttons show
    // the journal as it is after the roll-back. A warning may appear here, before the window is
    // shown.
    RollBackCutShortBatch();
    UpdateUndoButtons();
}

// The body runs while the window's widgets still exist. The background prune is joined first.
TfrmMain::~TfrmMain()
{
    if (journalPrune_.valid())
        journalPrune_.wait();
    // Rows still held in discardedRows_ are deleted here; rowDeleter_ fires no more once the
    // window goes.
    for (QTreeWidgetItem* row : discardedRows_)
        delete row;
    // The preview loader's callback posts to this window, so the loader is released explicitly
    // before the window's base parts are destroyed.
    previews_.reset();
    listLoad_.reset();
    renamePreview_.reset();
    StopWatching();
}

// ---------------------------------------------------------------- layout

void TfrmMain::CreateControls()
{
    setWindowIcon(QIcon(":/lumitag/lumitag.svg"));
    // A starting size only: PlaceOnScreen sets the real geometry from the stored state or the
    // screen.
    resize(864, 579);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    // Makes GroupBox1, which is added to the layout right after.
    CreateFolderArea();
    layout->addWidget(GroupBox1);

    tabMain = new QTabWidget(central);
    tabEXIF = CreateExifTab();
    tabRename = CreateRenameTab();
    tabOptions = CreateOptionsTab();
    tabMain->addTab(tabEXIF, "_edit_exif_data");
    tabMain->addTab(tabRename, "_rename_files");
    tabMain->addTab(tabOptions, "_options");
    layout->addWidget(tabMain, 1);
    setCentralWidget(central);

    // Starts at once and ticks every 500 ms into timerFilesTimer. btUndoRenameClick stops it while
    // a rename is undone.
    timerFiles = new QTimer(this);
    timerFiles->setInterval(500);
    timerFiles->start();
    // Not started here: PumpScans runs only once something starts this timer.
    scanPump_ = new QTimer(this);
    scanPump_->setInterval(15);
    // An interval of zero fires as soon as the event loop is idle, so discarded rows are deleted
    // outside the handler that discarded them.
    rowDeleter_ = new QTimer(this);
    rowDeleter_->setInterval(0);

    // Enter looks at the default buttons in this order; the first one that is
    // marked, visible and enabled is clicked.
    defaultButtons_ = {btRefresh, btValidate, btChange, tbPreview};
    // At start only the preview button is marked, so Enter previews the rename until another
    // button is marked.
    SetDefaultButton(tbPreview, true);
}

void TfrmMain::CreateFolderArea()
{
    GroupBox1 = new QGroupBox("_find_jpg_from");
    auto* row = new QHBoxLayout(GroupBox1);
    cbLastDirs = new QComboBox;
    cbLastDirs->setEditable(true);
    // Typed text is not added to the list by the box itself; AddRecentFolder keeps the list.
    cbLastDirs->setInsertPolicy(QComboBox::NoInsert);
    cbLastDirs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btBrowse = new QPushButton("_browse");
    chkRecursive = new QCheckBox("_recurse");
    chkRecursive->setToolTip("_recurse_option_hint");
    btRefresh = new QToolButton;
    btRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btRefresh->setToolTip("_refresh_file_list_hint");
    row->addWidget(cbLastDirs, 1);
    row->addWidget(btBrowse);
    row->addWidget(chkRecursive);
    row->addWidget(btRefresh);
    pbScan = new QProgressBar;
    // Shows progress as "done / total".
    pbScan->setFormat("%v / %m");
    pbScan->setMaximumWidth(200);
    // The bar and the stop button stay hidden until a scan shows them.
    pbScan->hide();
    btStopScan = new QPushButton("_cancel_esc");
    btStopScan->hide();
    row->addWidget(pbScan);
    row->addWidget(btStopScan);
    // The group box is watched for the double-click that switches tracing on or off.
    GroupBox1->installEventFilter(this);
    // Keys reach the box itself through the window system and its line edit
    // when sent to it directly: both are watched.
    cbLastDirs->installEventFilter(this);
    cbLastDirs->lineEdit()->installEventFilter(this);
    OfferWithoutRewriting(cbLastDirs);
}

QWidget* TfrmMain::CreateExifTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);

    lvFiles = new QTreeWidget;
    lvFiles->setRootIsDecorated(false);
    lvFiles->setUniformRowHeights(true);
    // Shift and Ctrl with clicks and arrows select several photos to caption
    // together.
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With sorting off, header clicks reach lvFilesColumnClick through sectionClicked rather than
    // sorting the rows in place.
    lvFiles->setSortingEnabled(false);
    lvFiles->setAllColumnsShowFocus(true);
    lvFiles->setHeaderLabels({"_file_col", "_image_description_col", "_user_comment_col", "_date_time_col",
                              "_artist_col"});
    // The date column is wider than the old 115 pixels: a four-digit year and
    // seconds do not fit in it with today's fonts.
    const int widths[] = {200, 220, 140, 135, 70};
    // Five columns, matching the five header labels and the five widths.
    for (int i = 0; i < 5; ++i)
        lvFiles->setColumnWidth(i, widths[i]);
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->header()->setSortIndicatorShown(false);
    FitDateColumn();
    // Typing a letter in the list would select another photo by its name, and
    // the next Enter would edit that one: the list has no type-ahead.
    lvFiles->installEventFilter(this);

    panImage = new QWidget;
    panImage->setMinimumHeight(40);
    // The image label sits in no layout. panImage's resize events reach panImageResize through the
    // event filter.
    imImage = new QLabel(panImage);
    imImage->setScaledContents(true);
    chkPreview = new QCheckBox("_preview", panImage);
    chkPreview->setChecked(true);
    // The check box lies over the top left of the picture.
    chkPreview->move(8, 8);
    chkPreview->adjustSize();
    panImage->installEventFilter(this);

    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setOpaqueResize(true);
    Splitter1->setHandleWidth(5);
    // Neither the list nor the preview can be dragged down to nothing.
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(lvFiles);
    Splitter1->addWidget(panImage);
    // Extra height goes to the preview, while the list keeps its size.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({150, 250});
    layout->addWidget(Splitter1, 1);

    panEdit = new QWidget;
    auto* grid = new QGridLayout(panEdit);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setVerticalSpacing(3);
    txDescription = new QLineEdit;
    txUserComment = new QLineEdit;
    txArtist = new QLineEdit;
    txDate = new QLineEdit;
    // The text fields take more than the EXIF block can hold (QLineEdit's
    // default cuts at 32767), so that a longer text is refused, never cut.
    for (QLineEdit* field : {txDescription, txUserComment, txArtist})
        field->setMaxLength(static_cast<int>(lumitag::MaxFieldBytes()) + 1);
    Label1 = MakeLabel("_image_description", txDescription);
    Label4 = MakeLabel("_user_comment", txUserComment);
    Label2 = MakeLabel("_artist", txArtist);
    Label3 = MakeLabel("_date", txDate);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txDescription, 0, 1);
    grid->addWidget(Label4, 1, 0);
    grid->addWidget(txUserComment, 1, 1);

    panArtistDate = new QWidget;
    // Fixed width for the artist and date pair, which spans both field rows in column 2.
    panArtistDate->setFixedWidth(172 + 70);
    auto* artistDate = new QGridLayout(panArtistDate);
    artistDate->setContentsMargins(8, 0, 0, 0);
    artistDate->setVerticalSpacing(3);
    artistDate->addWidget(Label2, 0, 0);
    artistDate->addWidget(txArtist, 0, 1);
    artistDate->addWidget(Label3, 1, 0);
    artistDate->addWidget(txDate, 1, 1);
    grid->addWidget(panArtistDate, 0, 2, 2, 1);

    btChange = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), "_change");
    btValidate = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), "_validate_and_edit_next");
    btCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "_cancel_esc");
    btUndoCaption = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), "_undo_last_caption");
    // autoDefault is off, so none of these buttons takes Enter on its own. Enter goes through
    // keyPressEvent and ClickDefaultButton instead.
    for (auto* button : {btChange, btValidate, btCancel, btUndoCaption})
        button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btUndoCaption);
    // The shift-dates button is kept in no member; it refreshes the list and the undo buttons
    // itself after a change.
    buttons->addWidget(MakeShiftDatesButton(*this));
    buttons->addStretch(1);
    buttons->addWidget(btChange);
    buttons->addWidget(btValidate);
    buttons->addWidget(btCancel);
    grid->addLayout(buttons, 2, 0, 1, 3);
    // Only the description and comment column grows with the window.
    grid->setColumnStretch(1, 1);
    layout->addWidget(panEdit);

    // Tab order: the three buttons first, then the fields.
    QWidget::setTabOrder(btChange, btValidate);
    QWidget::setTabOrder(btValidate, btCancel);
    // Watched for FocusIn, which runs txDescriptionEnter.
    for (auto* field : {txDescription, txUserComment, txArtist, txDate})
        field->installEventFilter(this);
    return tab;
}

QWidget* TfrmMain::CreateRenameTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);

    panRename = new QWidget;
    auto* grid = new QGridLayout(panRename);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);

    cbFormat = new QComboBox;
    cbFormat->setEditable(true);
    cbFormat->setInsertPolicy(QComboBox::NoInsert);
    OfferWithoutRewriting(cbFormat);
    // Wider than the old 193 pixels, so the default patterns show whole.
    cbFormat->setMinimumWidth(260);
    Label13 = new QLabel("_live_preview_label");
    lbLivePreview = new QLabel;
    QFont bold = lbLivePreview->font();
    bold.setBold(true);
    lbLivePreview->setFont(bold);
    // Grey bold text sets the live preview apart from the typed format.
    lbLivePreview->setStyleSheet("color: grey");
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(cbFormat, 0);
    formatRow->addSpacing(12);
    formatRow->addWidget(Label13);
    formatRow->addWidget(lbLivePreview, 1);
    grid->addLayout(formatRow, 0, 0, 1, 2);

    Label5 = new QLabel("_format_description_1");
    Label6 = new QLabel("_format_description_2");
    Label9 = new QLabel("_format_description_3");
    Label10 = new QLabel("_format_description_4");
    // The four help lines take rows 1 to 4. The controls then take row 5 and the collision warning
    // row 6.
    int row = 1;
    for (auto* help : {Label5, Label6, Label9, Label10}) {
        help->setWordWrap(true);
        QFont small = help->font();
        // Help lines are drawn at nine tenths of the normal point size.
        small.setPointSizeF(small.pointSizeF() * 0.9);
        help->setFont(small);
        grid->addWidget(help, row++, 0, 1, 2);
    }

    chkRemoveAccent = new QCheckBox("_replace_accentuated_letters");
    chkRemoveSpace = new QCheckBox("_replace_space_with_underscore");
    txIndex = new QLineEdit("1");
    txIndex->setFixedWidth(56);
    // The up-down control keeps the start index between 0 and 32767.
    udIndex = new TUpDown(txIndex, 0, 32767);
    Label12 = MakeLabel("_index_start_at", txIndex);
    tbPreview = new QPushButton("_preview");
    btApply = new QPushButton("_apply");
    btApply->setEnabled(false);  // until a preview finds no collision
    btUndoRename = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), "_undo_last_rename");
    for (auto* button : {tbPreview, btApply, btUndoRename})
        button->setAutoDefault(false);
    auto* controls = new QHBoxLayout;
    controls->addWidget(chkRemoveAccent);
    controls->addWidget(chkRemoveSpace);
    controls->addSpacing(12);
    controls->addWidget(Label12);
    controls->addWidget(txIndex);
    controls->addWidget(udIndex);
    controls->addStretch(1);
    controls->addWidget(tbPreview);
    controls->addWidget(btApply);
    controls->addWidget(btUndoRename);
    grid->addLayout(controls, row++, 0, 1, 2);

    lbDoublons = new QLabel("_can_not_apply_warn");
    lbDoublons->setStyleSheet("color: red");
    // Hidden until a preview finds names that collide.
    lbDoublons->setVisible(false);
    grid->addWidget(lbDoublons, row++, 0, 1, 2);
    layout->addWidget(panRename);

    lvRename = new QTreeWidget;
    lvRename->setRootIsDecorated(false);
    lvRename->setUniformRowHeights(true);
    lvRename->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRename->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvRename->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reached by clicking only, not by Tab.
    lvRename->setFocusPolicy(Qt::ClickFocus);
    lvRename->setHeaderLabels({"_file_col", "_if_renamed_col", "_done_col"});
    lvRename->header()->setSectionsClickable(false);
    lvRename->setColumnWidth(0, 380);
    lvRename->setColumnWidth(1, 336);
    lvRename->setColumnWidth(2, 40);
    layout->addWidget(lvRename, 1);

    // Both the box and its line edit are watched, so keys go to cbFormatKeyPress wherever they are
    // sent.
    cbFormat->installEventFilter(this);
    if (cbFormat->lineEdit())
        cbFormat->lineEdit()->installEventFilter(this);
    return tab;
}

QWidget* TfrmMain::CreateOptionsTab()
{
    auto* tab = new QWidget;
    auto* layout = new QGridLayout(tab);

    auto* left = new QVBoxLayout;
    cbLanguage = new QComboBox;
    cbLanguage->setEditable(false);
    Label7 = MakeLabel("_language", cbLanguage);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(Label7);
    languageRow->addWidget(cbLanguage, 1);
    left->addLayout(languageRow);
    optDefaultDescription = new TRadioGroup(
        "_default_value_image_description", {"_nothing", "_file_name", "_last_description", "_first_description"});
    optFocusAction = new TRadioGroup("_focus_action", {"_select_field", "_cursor_at_end", "_crusor_at_begin"});
    left->addWidget(optDefaultDescription);
    left->addWidget(optFocusAction);
    left->addStretch(1);
    layout->addLayout(left, 0, 0);

    grpOtherOptions = new QGroupBox("_other_options");
    auto* other = new QGridLayout(grpOtherOptions);
    chkChangeFileDate = new QCheckBox("_change_file_date");
    chkChangeFileDate->setToolTip("_change_file_date_hint");
    chkWriteXmpIptc = new QCheckBox("_write_xmp_iptc_captions");
    chkShellRegister = new QCheckBox("_add_shell_folder_submenu");
    txExternalEditor = new QLineEdit;
    txExternalEditor->setToolTip("_image_editor_hint");
    lbExternalEditor = MakeLabel("_image_editor", txExternalEditor);
    lbExternalEditor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbExternalEditor->setWordWrap(true);
    btExternalEditor = new QPushButton("...");
    btExternalEditor->setAutoDefault(false);
    btExternalEditor->setFixedWidth(32);
    other->addWidget(chkChangeFileDate, 0, 0, 1, 3);
    other->addWidget(chkWriteXmpIptc, 1, 0, 1, 3);
    other->addWidget(chkShellRegister, 2, 0, 1, 3);
    other->addWidget(lbExternalEditor, 3, 0);
    other->addWidget(txExternalEditor, 3, 1);
    other->addWidget(btExternalEditor, 3, 2);
    other->setColumnStretch(1, 1);
    // The empty stretching row keeps the option rows at the top of the group.
    other->setRowStretch(4, 1);
    layout->addWidget(grpOtherOptions, 0, 1);

    // The about panel sits bottom right, below the other options.
    layout->addWidget(CreateAboutPanel(), 1, 1, Qt::AlignRight | Qt::AlignBottom);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    return tab;
}

QWidget* TfrmMain::CreateAboutPanel()
{
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    // The panel is also kept in panAbout.
    panAbout = panel;
    auto* grid = new QGridLayout(panel);
    imIcon = new QLabel;
    // Reads the window icon, so CreateControls must set the icon before the options tab is built,
    // as it does.
    imIcon->setPixmap(windowIcon().pixmap(48, 48));
    // A double-click on the icon switches tracing like one on the folder group box.
    imIcon->installEventFilter(this);
    lbApplicationTitle = new QLabel("lbApplicationTitle");
    QFont bold = lbApplicationTitle->font();
    bold.setBold(true);
    lbApplicationTitle->setFont(bold);
    Label8 = new QLabel("_info_suggestions");
    txEmail = new QLineEdit;
    // A read-only line edit, drawn without frame or background like a label, whose text can still
    // be selected.
    txEmail->setReadOnly(true);
    txEmail->setFrame(false);
    txEmail->setStyleSheet("background: transparent");
    lbURL = new QLabel(kWebSite);
    lbURL->setStyleSheet("color: blue; text-decoration: underline");
    lbURL->setCursor(Qt::PointingHandCursor);
    // The label acts as a link: a mouse release on it, caught by the filter, opens the site.
    lbURL->installEventFilter(this);
    grid->addWidget(imIcon, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(lbApplicationTitle, 0, 1);
    grid->addWidget(Label8, 1, 1);
    grid->addWidget(txEmail, 2, 1);
    grid->addWidget(lbURL, 3, 1);
    return panel;
}

void TfrmMain::ConnectHandlers()
{
    connect(btBrowse, &QPushButton::clicked, this, &TfrmMain::btBrowseClick);
    connect(btRefresh, &QToolButton::clicked, this, &TfrmMain::btRefreshClick);
    // Choosing a folder from the list reloads the files at once.
    connect(cbLastDirs, qOverload<int>(&QComboBox::activated), this, [this](int) { btRefreshClick(); });
    // The rename list was made for the folder the box named.
    connect(cbLastDirs, &QComboBox::editTextChanged, this, [this](const QString&) { DropRenameList(); });
    connect(chkRecursive, &QCheckBox::clicked, this, &TfrmMain::chkRecursiveClick);
    connect(tabMain, &QTabWidget::currentChanged, this, [this](int) { tabMainChange(); });
    connect(timerFiles, &QTimer::timeout, this, &TfrmMain::timerFilesTimer);

    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &TfrmMain::lvFilesColumnClick);
    // Selection changes made by the user and by the program run the same handler.
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto selected = lvFiles->selectedItems();
        if (!selected.isEmpty())
            lvFilesSelectItem(selected.front(), true);
    });
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { lvFilesDblClick(); });
    // Rename rows go to the same handler as photo rows.
    connect(lvRename, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto selected = lvRename->selectedItems();
        if (!selected.isEmpty())
            lvFilesSelectItem(selected.front(), true);
    });
    connect(chkPreview, &QCheckBox::clicked, this, &TfrmMain::chkPreviewClick);
    connect(btStopScan, &QPushButton::clicked, this, &TfrmMain::CancelScans);
    connect(scanPump_, &QTimer::timeout, this, &TfrmMain::PumpScans);
    connect(rowDeleter_, &QTimer::timeout, this, &TfrmMain::DeleteDiscardedRows);

    connect(btChange, &QPushButton::clicked, this, &TfrmMain::btChangeClick);
    connect(btValidate, &QPushButton::clicked, this, &TfrmMain::btValidateClick);
    connect(btCancel, &QPushButton::clicked, this, &TfrmMain::btCancelClick);
    connect(btUndoCaption, &QPushButton::clicked, this, &TfrmMain::btUndoCaptionClick);
    connect(btUndoRename, &QPushButton::clicked, this, &TfrmMain::btUndoRenameClick);
    for (QLineEdit* field : {txDescription, txUserComment, txArtist, txDate})
        connect(field, &QLineEdit::textEdited, this, [this, field](const QString&) { txFieldEdited(field); });

    connect(cbFormat, &QComboBox::editTextChanged, this, [this](const QString&) { cbFormatChange(); });
    connect(cbFormat, qOverload<int>(&QComboBox::activated), this, [this](int) { cbFormatClick(); });
    // A new start index redraws the live preview like a new format.
    connect(txIndex, &QLineEdit::textChanged, this, [this](const QString&) { cbFormatChange(); });
    connect(chkRemoveAccent, &QCheckBox::clicked, this, &TfrmMain::chkRemoveAccentClick);
    connect(chkRemoveSpace, &QCheckBox::clicked, this, &TfrmMain::chkRemoveSpaceClick);
    // One handler for both buttons; it is told which one was clicked.
    connect(tbPreview, &QPushButton::clicked, this, [this] { btPreviewClick(tbPreview); });
    connect(btApply, &QPushButton::clicked, this, [this] { btPreviewClick(btApply); });

    connect(cbLanguage, qOverload<int>(&QComboBox::activated), this, [this](int) { cbLanguageClick(); });
    connect(optDefaultDescription, &TRadioGroup::itemPicked, this, [this](int) { optDefaultDescriptionClick(); });
    // Both groups run the same handler, which reads both and stores whichever changed.
    connect(optFocusAction, &TRadioGroup::itemPicked, this, [this](int) { optDefaultDescriptionClick(); });
    connect(chkChangeFileDate, &QCheckBox::clicked, this, &TfrmMain::chkChangeFileDateClick);
    connect(chkWriteXmpIptc, &QCheckBox::clicked, this, &TfrmMain::chkWriteXmpIptcClick);
    // toggled also fires when code sets the box, as ReadShellRegistration does. That is why both
    // sides check updatingControls.
    connect(chkShellRegister, &QCheckBox::toggled, this, [this](bool) { btShellRegisterClick(); });
    // editingFinished fires on Enter or loss of focus. FormClose also calls the handler, for a
    // field that still has the focus.
    connect(txExternalEditor, &QLineEdit::editingFinished, this, &TfrmMain::txExternalEditorExit);
    connect(btExternalEditor, &QPushButton::clicked, this, &TfrmMain::btExternalEditorClick);
}

// ---------------------------------------------------------------- start-up

void TfrmMain::TakeOptions()
{
    const auto& options = LumitagOptions();
    // The constructor has already brought the language into the range of the box's items.
    cbLanguage->setCurrentIndex(options.language);
    optDefaultDescription->setItemIndex(options.default_description_option);
    optFocusAction->setItemIndex(options.focus_action_option);
    chkRemoveAccent->setChecked(options.remove_accentuated_letters);
    chkRemoveSpace->setChecked(options.remove_spaces);
    chkChangeFileDate->setChecked(options.change_file_date);
    chkWriteXmpIptc->setChecked(options.write_xmp_iptc_captions);
}

void TfrmMain::TakeCommandLine()
{
    // Only the first argument counts; an empty one is ignored.
    if (arguments_.isEmpty() || arguments_.front().isEmpty())
        return;
    // Resolved and cleaned once, against the current folder.
    std::string folder = lumitag::RootFolderFromText(arguments_.front().toStdString());
    // When the text is no folder, it is tried as a file without its last character. Example:
    // "/p/a.jpg/" gives the file "/p/a.jpg" and the folder "/p/". Any other argument is dropped.
    if (!kivUtil::IsExistingFolder(folder)) {
        const std::string file = folder.substr(0, folder.size() - 1);
        if (!kivUtil::IsExistingFile(file))
            return;
        folder = file.substr(0, file.find_last_of('/') + 1);
    }
    // The folder is stored in the case found on disk.
    folder = kivUtil::TrueCasePath(folder);
    cbLastDirs->setEditText(Q(folder));
    // Pushing after setting the edit text makes FillFolderBox show this folder, now first, as the
    // current entry.
    AddRecentFolder(folder);
}

// ---------------------------------------------------------------- status, language, recent lists

void TfrmMain::ShowStatus(const std::string& text)
{
    // Blank means every byte is a space or a control code. The empty string counts as blank. Bytes
    // above 127, as in UTF-8 text, are not blank because they are read unsigned.
    const bool blank = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 32;
    });
    setWindowTitle(blank ? Q(kivUtil::ApplicationTitle()) : Q(text));
}

void TfrmMain::ApplyLanguage()
{
    // Qt's own texts are switched first, then the window's keyed texts.
    toolkitTranslation_.Apply(LumitagOptions().language);
    TranslateForm(this, LumitagOptions().language);
}

void TfrmMain::AddRecentFolder(const std::string& text)
{
    // Trimmed and given a trailing slash, so "/p" and " /p/" end up as one entry.
    const std::string folder = kivUtil::WithTrailingSlash(kivUtil::TrimSpaces(text));
    auto& options = LumitagOptions();
    if (PushRecent(options.last_dirs, folder))
        options.modified = true;
    // The box is refilled even when the list did not change, which puts its newest entry back in
    // the box.
    FillFolderBox();
}

void TfrmMain::AddRecentFormat(const std::string& text)
{
    auto& options = LumitagOptions();
    if (PushRecent(options.last_formats, kivUtil::TrimSpaces(text)))
        options.modified = true;
    FillFormatBox();
}

void TfrmMain::FillFolderBox()
{
    FillRecentBox(cbLastDirs, LumitagOptions().last_dirs);
}

void TfrmMain::FillFormatBox()
{
    FillRecentBox(cbFormat, LumitagOptions().last_formats);
}

// ---------------------------------------------------------------- options tab

void TfrmMain::cbLanguageClick()
{
    auto& options = LumitagOptions();
    const int index = cbLanguage->currentIndex();
    // No item (-1) or the language already in use changes nothing.
    if (index < 0 || index == options.language)
        return;
    options.language = index;
    options.modified = true;
    ApplyLanguage();
    // The shell registration is read again after the texts change.
    ReadShellRegistration();
}

void TfrmMain::optDefaultDescriptionClick()
{
    auto& options = LumitagOptions();
    auto take = [&options](const TRadioGroup* group, int& option) {
        const int index = group->itemIndex();
        // A group with nothing picked (-1) leaves its stored choice alone.
        if (index >= 0 && index != option) {
            option = index;
            options.modified = true;
        }
    };
    take(optDefaultDescription, options.default_description_option);
    take(optFocusAction, options.focus_action_option);
}

void TfrmMain::chkChangeFileDateClick()
{
    auto& options = LumitagOptions();
    // The options are marked modified on every click, even when the value ends up the same.
    options.change_file_date = chkChangeFileDate->isChecked();
    options.modified = true;
}

void TfrmMain::chkWriteXmpIptcClick()
{
    auto& options = LumitagOptions();
    options.write_xmp_iptc_captions = chkWriteXmpIptc->isChecked();
    options.modified = true;
}

void TfrmMain::GroupBox1DblClick()
{
    // The trace sink is handed to the EXIF reader only while tracing is on. The window title tells
    // which state is set.
    traceOn = !traceOn;
    if (traceOn) {
        exif.tracer = &tracerSink;
        ShowStatus("Trace On");
    } else {
        exif.tracer = nullptr;
        ShowStatus("Trace Off");
    }
}

void TfrmMain::lbURLClick()
{
    // A trailing slash is added before "index.html", so the link opens the site's index page.
    kivUtil::OpenWithShell(kivUtil::WithTrailingSlash(lbURL->text().toStdString()) + "index.html");
}

// ---------------------------------------------------------------- default and cancel buttons

void TfrmMain::SetDefaultButton(QAbstractButton* button, bool isDefault)
{
    // The mark is a dynamic property on the button; a null button is ignored.
    if (button)
        button->setProperty("lumitagDefault", isDefault);
}

bool TfrmMain::IsDefaultButton(const QAbstractButton* button) const
{
    // A button that was never marked has no property, which reads as false.
    return button && button->property("lumitagDefault").toBool();
}

bool TfrmMain::ClickDefaultButton()
{
    // Buttons are tried in defaultButtons_ order; hidden or disabled ones are passed over even
    // when marked.
    for (auto* button : defaultButtons_) {
        if (IsDefaultButton(button) && button->isVisible() && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return false;
}

void TfrmMain::keyPressEvent(QKeyEvent* e)
{
    // The keypad flag is ignored, so keypad Enter counts as Enter. Any other modifier makes the
    // key go to the base handler.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        if (ClickDefaultButton())
            return;
    } else if (plain && e->key() == Qt::Key_Escape) {
        // Escape stops a list load or rename preview that is running before it cancels an edit.
        if (listLoad_ || renamePreview_) {
            CancelScans();
            return;
        }
        if (btCancel->isEnabled() && btCancel->isVisible()) {
            btCancel->click();
            return;
        }
    }
    // Keys not taken above reach the base handler.
    QMainWindow::keyPressEvent(e);
}

// ---------------------------------------------------------------- events

bool TfrmMain::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonDblClick:
        // Double-clicks on the folder group or the about icon switch tracing and are eaten.
        if (watched == GroupBox1 || watched == imIcon) {
            GroupBox1DblClick();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == lbURL) {
            lbURLClick();
            return true;
        }
        break;
    case QEvent::Resize:
        if (watched == panImage)
            panImageResize();
        break;
    // Only the four caption fields are handled here.
    case QEvent::FocusIn:
        // The focus coming back from a field's drop-down of suggestions is
        // no entry into the field: the typing goes on.
        if (auto* field = qobject_cast<QLineEdit*>(watched);
            field && (field == txDescription || field == txUserComment || field == txArtist || field == txDate) &&
            static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
            txDescriptionEnter(field);
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        // Here Shift counts as plain, unlike in keyPressEvent, so capital letters and Shift+Enter
        // are handled too.
        const bool plain = (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
        if (watched == cbLastDirs || watched == cbLastDirs->lineEdit()) {
            // Runs on every key in the folder box. Enter also refreshes and is eaten, so the box
            // itself never sees it.
            cbLastDirsKeyPress();
            if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                btRefreshClick();
                return true;
            }
        }
        // A printable key, with or without Shift, is swallowed before the list can use it for
        // type-ahead.
        if (watched == lvFiles && plain && !key->text().isEmpty() && key->text().front().isPrint())
            return true;
        if (watched == cbFormat || (cbFormat->lineEdit() && watched == cbFormat->lineEdit())) {
            // The format box's keys are eaten only when cbFormatKeyPress says so.
            if (cbFormatKeyPress(key->text()))
                return true;
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

// Centred on the first start, then where the window was last closed, unless
// that is off every screen now.
void TfrmMain::PlaceOnScreen()
{
    std::vector<QRect> screens;
    // The primary screen goes first in the list handed to PlaceWindow, then the other screens.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens.push_back(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.push_back(screen->availableGeometry());
    // The window grows to its layout's least size when shown (wider in
    // French than in English): placing a smaller one would push it off centre.
    const QSize least = minimumSizeHint();
    auto stored = lumitag::LoadWindowGeometry(lumitag::WindowStatePath());
    if (stored)
        stored->normal.setSize(stored->normal.size().expandedTo(least));
    // Without a stored state, the current size, grown to the least size, is what gets placed.
    setGeometry(lumitag::PlaceWindow(stored, screens, size().expandedTo(least)));
    if (stored && stored->maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    if (stored && stored->listHeight > 0) {
        // The preview takes what is left: the splitter shares out the rest.
        const QList<int> sizes = Splitter1->sizes();
        // The second size is kept at least 1, so the splitter always gets a share for the preview.
        Splitter1->setSizes({stored->listHeight, std::max(sizes.value(1), 1)});
    }
}

void TfrmMain::SaveWindowState() const
{
    // A window never shown has no geometry worth keeping. normalGeometry keeps the size to restore
    // when the window is maximized, and listHeight is the splitter's first part.
    if (isVisible())
        lumitag::SaveWindowGeometry(lumitag::WindowStatePath(),
                                    {normalGeometry(), isMaximized(), Splitter1->sizes().value(0)});
}

bool TfrmMain::event(QEvent* e)
{
    // Each paint while firstPaintPending is set queues FormPaint, so it runs after the paint has
    // finished.
    if (e->type() == QEvent::Paint && firstPaintPending)
        QMetaObject::invokeMethod(this, &TfrmMain::FormPaint, Qt::QueuedConnection);
    return QMainWindow::event(e);
}

void TfrmMain::closeEvent(QCloseEvent* e)
{
    FormClose();
    // The close is always accepted once FormClose has run.
    e->accept();
}

void TfrmMain::FormClose()
{
    // A path typed into the editor field counts even when the field still
    // has the focus, as when it loses it.
    txExternalEditorExit();
    // The window state goes to its own file, before the options and whether or not they changed.
    SaveWindowState();
    auto& options = LumitagOptions();
    // Options are written only when something marked them modified.
    if (options.modified)
        options.Save();
    // Background list loads and rename previews are stopped before the window goes.
    listLoad_.reset();
    renamePreview_.reset();
    StopWatching();
}

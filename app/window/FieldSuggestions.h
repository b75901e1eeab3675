// Suggestions while typing into the four edit fields: earlier values of the
// folder shown and of the last runs, offered in a drop-down that never
// changes the typed text by itself.
#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>
#include <array>
#include <string>

class QCompleter;
class QLineEdit;
class QStringListModel;
class QWidget;
class TfrmMain;

class TFieldSuggestions : public QObject {
    Q_OBJECT

public:
    // historyPath: the file that keeps the values of the last runs.
    TFieldSuggestions(TfrmMain& window, std::string historyPath);
    ~TFieldSuggestions() override;

    // The values of the fields with a modified mark, validated in this run,
    // are offered from now on and kept for the next runs.
    void RememberEdited();
    void Remember(QLineEdit* field, const QString& value);
    QCompleter* CompleterOf(const QLineEdit* field) const;

    // $XDG_STATE_HOME/lumitag/suggestions.ini.
    static std::string DefaultHistoryPath();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Field {
        QLineEdit* edit = nullptr;
        int column = 0;  // of the file list
        QString key;     // in the history file
        QStringList history;  // the last runs' values, newest first
        QStringListModel* model = nullptr;
        QCompleter* completer = nullptr;
    };
    void CloseDropDown(QWidget* popup);
    void Rebuild();
    void AddRow(int row);
    void Offer(Field& field, const QString& value);
    void Publish();
    void Load();
    void Save() const;

    TfrmMain& window_;
    std::string historyPath_;
    std::array<Field, 4> fields_;
    std::array<QSet<QString>, 4> offered_;
    std::array<QStringList, 4> values_;
    bool dirty_ = true;
};

// Qt's own texts (the file dialogs, the edit boxes' context menus, the
// standard buttons) in the program's language: Qt's translation of its base
// module is installed with French and removed with English, so that they
// change at once with the rest of the window.
#pragma once

#include <QTranslator>

#include <memory>

class TToolkitTranslation {
public:
    TToolkitTranslation() = default;
    ~TToolkitTranslation();
    TToolkitTranslation(const TToolkitTranslation&) = delete;
    TToolkitTranslation& operator=(const TToolkitTranslation&) = delete;

    // language as in the localisation table: 0 English, 1 French. A
    // translation that is not installed on the system leaves Qt in English.
    void Apply(int language);

private:
    void Remove();
    std::unique_ptr<QTranslator> translator_;
};

/*
 * Keeps at most one Qt base translator installed. Apply removes the current one, then loads
 * qtbase_fr for French; unless loading and installing both succeed, the unique_ptr frees it at
 * once. The destructor removes the translator, so the application never keeps a freed one.
 */
#include "app/ToolkitTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

// The file name suffix of Qt's translations for each language of the table.
const char* QtLanguageCode(int language)
{
    // English and every other number give nullptr, which leaves Qt's built-in English.
    return language == 1 ? "fr" : nullptr;
}

}  // namespace

TToolkitTranslation::~TToolkitTranslation()
{
    Remove();
}

void TToolkitTranslation::Apply(int language)
{
    Remove();
    const char* code = QtLanguageCode(language);
    if (!code)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QString("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        translator_ = std::move(translator);
}

void TToolkitTranslation::Remove()
{
    if (translator_)
        QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
}
